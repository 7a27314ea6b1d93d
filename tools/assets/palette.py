# Tolvex palette: warm gold/orange against deep dusk blue/purple, white outlines, snow.
# Change a colour here and run tools/assets/generate.sh to repaint every asset that uses it.

INK = "#2a1640"  # outlines of characters and props
INK_SOFT = "#3d2560"

# dusk sky, top to horizon
SKY_TOP = "#141033"
SKY_HIGH = "#2a1f63"
SKY_MID = "#55308a"
SKY_LOW = "#b44f8a"
SKY_HORIZON = "#f59a5a"
MOON = "#fff4d6"

# warm accents
GOLD_LIGHT = "#ffe27a"
GOLD = "#ffc22e"
GOLD_DARK = "#e08a12"
GOLD_DEEP = "#a85a08"
ORANGE_LIGHT = "#ffb347"
ORANGE = "#f5821f"
ORANGE_DARK = "#c4530f"
ORANGE_DEEP = "#8a3208"

# cool UI
PURPLE_LIGHT = "#7e62d8"
PURPLE = "#5a3fb5"
PURPLE_DARK = "#35237a"
PURPLE_DEEP = "#211552"
BLUE_LIGHT = "#5aa8ff"
BLUE = "#2f6fe0"
BLUE_DARK = "#1b3f94"

WHITE = "#ffffff"
SNOW = "#ffffff"
SNOW_SHADE = "#c9d6f5"
SNOW_DEEP = "#9aa9de"

RED_LIGHT = "#ff5a5a"
RED = "#e0303c"
RED_DARK = "#9e1b2a"
GREEN = "#2f9e5a"
GREEN_DARK = "#1d6b3c"
PINE = "#1f4a4a"
PINE_DARK = "#143333"

WOOD_LIGHT = "#d08a52"
WOOD = "#a5622f"
WOOD_DARK = "#6b3a1c"
WOOD_DEEP = "#45230f"

SKIN = "#ffcfa3"
SKIN_SHADE = "#eaa57a"
CHEEK = "#ff8a8a"
COAT = "#ff9f1c"
COAT_SHADE = "#d9720c"
TROUSERS = "#30408f"
TROUSERS_SHADE = "#222c66"
BOOT = "#6b3a1c"
BOOT_SOLE = "#3a1e0c"

WINDOW = "#ffd46b"
WINDOW_GLOW = "#ffb23c"
SILVER_LIGHT = "#f2f4fa"
SILVER = "#c3c8d8"
SILVER_DARK = "#7d8398"
GREY_LIGHT = "#d5d5dc"
GREY = "#9a9aa6"
GREY_DARK = "#5e5e6a"
