# The game's site, packed under assets/site/, served on an https:// origin of the page's own
# (https://appassets.androidplatform.net/): the browser treats the page as a secure site on the web,
# so fetch, WebAssembly's streaming compile, IndexedDB, the service worker and the score service's
# cross-origin answers all behave as they do there.
.class final Lcom/tolvex/runner/Assets;
.super Ljava/lang/Object;


# static fields
# Each file's type by its name's ending, as the web server sends it: ending, type, charset ("-":
# none), separated by spaces. tests/web/android.test.js serves the site with exactly this table.
.field static final TYPES:Ljava/lang/String; = ".html text/html utf-8 .js text/javascript utf-8 .json application/json - .webmanifest application/manifest+json - .wasm application/wasm - .data application/octet-stream - .png image/png - .txt text/plain utf-8"


# direct methods
.method private constructor <init>()V
    .locals 0

    invoke-direct {p0}, Ljava/lang/Object;-><init>()V

    return-void
.end method

# The answer to a request for one of the site's files, or null for anything else: the score
# service's requests go to the network, and so does a name the package does not hold, which on
# this origin fails as a network error (the address resolves nowhere) - so with no score service
# set at build time the board shows the network's fault.
.method static answer(Landroid/content/Context;Landroid/webkit/WebResourceRequest;)Landroid/webkit/WebResourceResponse;
    .locals 8

    invoke-interface {p1}, Landroid/webkit/WebResourceRequest;->getUrl()Landroid/net/Uri;

    move-result-object v0

    invoke-static {v0}, Lcom/tolvex/runner/Assets;->isOurs(Landroid/net/Uri;)Z

    move-result v1

    if-eqz v1, :cond_3

    const-string v1, "GET"

    invoke-interface {p1}, Landroid/webkit/WebResourceRequest;->getMethod()Ljava/lang/String;

    move-result-object v2

    invoke-virtual {v1, v2}, Ljava/lang/String;->equals(Ljava/lang/Object;)Z

    move-result v1

    if-eqz v1, :cond_3

    invoke-virtual {v0}, Landroid/net/Uri;->getPath()Ljava/lang/String;

    move-result-object v0

    if-eqz v0, :cond_3

    const-string v1, "/"

    invoke-virtual {v0, v1}, Ljava/lang/String;->equals(Ljava/lang/Object;)Z

    move-result v1

    if-eqz v1, :cond_0

    const-string v0, "/index.html"

    # The type: the first ending of the table the name has, else plain bytes.
    :cond_0
    sget-object v1, Lcom/tolvex/runner/Assets;->TYPES:Ljava/lang/String;

    const-string v2, " "

    invoke-virtual {v1, v2}, Ljava/lang/String;->split(Ljava/lang/String;)[Ljava/lang/String;

    move-result-object v1

    const-string v2, "application/octet-stream"

    const/4 v3, 0x0

    const/4 v4, 0x0

    :goto_0
    array-length v5, v1

    if-ge v4, v5, :cond_2

    aget-object v5, v1, v4

    invoke-virtual {v0, v5}, Ljava/lang/String;->endsWith(Ljava/lang/String;)Z

    move-result v5

    if-nez v5, :cond_1

    add-int/lit8 v4, v4, 0x3

    goto :goto_0

    :cond_1
    add-int/lit8 v5, v4, 0x1

    aget-object v2, v1, v5

    add-int/lit8 v5, v4, 0x2

    aget-object v3, v1, v5

    const-string v5, "-"

    invoke-virtual {v5, v3}, Ljava/lang/String;->equals(Ljava/lang/Object;)Z

    move-result v5

    if-eqz v5, :cond_2

    const/4 v3, 0x0

    # The file itself; a name the package does not hold goes on to the network.
    :cond_2
    :try_start_0
    invoke-virtual {p0}, Landroid/content/Context;->getAssets()Landroid/content/res/AssetManager;

    move-result-object v4

    const-string v5, "site"

    invoke-virtual {v5, v0}, Ljava/lang/String;->concat(Ljava/lang/String;)Ljava/lang/String;

    move-result-object v5

    invoke-virtual {v4, v5}, Landroid/content/res/AssetManager;->open(Ljava/lang/String;)Ljava/io/InputStream;

    move-result-object v7
    :try_end_0
    .catch Ljava/io/IOException; {:try_start_0 .. :try_end_0} :catch_0

    # Checked again each time, as the web server asks.
    new-instance v6, Ljava/util/HashMap;

    invoke-direct {v6}, Ljava/util/HashMap;-><init>()V

    const-string v4, "Cache-Control"

    const-string v5, "no-cache"

    invoke-interface {v6, v4, v5}, Ljava/util/Map;->put(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;

    new-instance v1, Landroid/webkit/WebResourceResponse;

    const/16 v4, 0xc8

    const-string v5, "OK"

    invoke-direct/range {v1 .. v7}, Landroid/webkit/WebResourceResponse;-><init>(Ljava/lang/String;Ljava/lang/String;ILjava/lang/String;Ljava/util/Map;Ljava/io/InputStream;)V

    return-object v1

    :catch_0
    :cond_3
    const/4 v0, 0x0

    return-object v0
.end method

# Whether an address is the site's own origin.
.method static isOurs(Landroid/net/Uri;)Z
    .locals 2

    const-string v0, "https"

    invoke-virtual {p0}, Landroid/net/Uri;->getScheme()Ljava/lang/String;

    move-result-object v1

    invoke-virtual {v0, v1}, Ljava/lang/String;->equals(Ljava/lang/Object;)Z

    move-result v0

    if-eqz v0, :cond_0

    const-string v0, "appassets.androidplatform.net"

    invoke-virtual {p0}, Landroid/net/Uri;->getHost()Ljava/lang/String;

    move-result-object v1

    invoke-virtual {v0, v1}, Ljava/lang/String;->equals(Ljava/lang/Object;)Z

    move-result v0

    return v0

    :cond_0
    const/4 v0, 0x0

    return v0
.end method
