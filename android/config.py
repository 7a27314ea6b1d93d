"""The package's config.json: the score service's address chosen at build time ("" for none, when
the board shows the network's fault), written as the web build writes its own.

Usage: python3 android/config.py [SCORES]
"""
import json
import sys

print(json.dumps({"scores": sys.argv[1] if len(sys.argv) > 1 else ""}, indent=2))
