# The one activity: the game's page in a WebView that fills the screen, served from the package's
# own files (Assets), with the phone's back key and its pause and resume handed to the page.
.class public Lcom/tolvex/runner/MainActivity;
.super Landroid/app/Activity;


# instance fields
.field private web:Landroid/webkit/WebView;


# direct methods
.method public constructor <init>()V
    .locals 0

    invoke-direct {p0}, Landroid/app/Activity;-><init>()V

    return-void
.end method


# virtual methods
# The back key asks the page first: it closes an overlay or goes back a screen as the game's own
# back button does, and answers "true"; on the menu (or before the game is up) it answers
# otherwise, and BackAnswer leaves the app.
.method public onBackPressed()V
    .locals 3

    iget-object v0, p0, Lcom/tolvex/runner/MainActivity;->web:Landroid/webkit/WebView;

    const-string v1, "window.tolvex && window.tolvex.back ? window.tolvex.back() : false"

    new-instance v2, Lcom/tolvex/runner/BackAnswer;

    invoke-direct {v2, p0}, Lcom/tolvex/runner/BackAnswer;-><init>(Landroid/app/Activity;)V

    invoke-virtual {v0, v1, v2}, Landroid/webkit/WebView;->evaluateJavascript(Ljava/lang/String;Landroid/webkit/ValueCallback;)V

    return-void
.end method

.method protected onCreate(Landroid/os/Bundle;)V
    .locals 4

    invoke-super {p0, p1}, Landroid/app/Activity;->onCreate(Landroid/os/Bundle;)V

    new-instance v0, Landroid/webkit/WebView;

    invoke-direct {v0, p0}, Landroid/webkit/WebView;-><init>(Landroid/content/Context;)V

    iput-object v0, p0, Lcom/tolvex/runner/MainActivity;->web:Landroid/webkit/WebView;

    # Black behind the page until its first frame.
    const/high16 v1, -0x1000000

    invoke-virtual {v0, v1}, Landroid/webkit/WebView;->setBackgroundColor(I)V

    # The page's script, its saves in IndexedDB and localStorage, the music from the start, links
    # opened from the game (window.open, which the client sends on to the phone); no zoom, no
    # text scaled by the phone's font size, nothing read from the phone's files.
    invoke-virtual {v0}, Landroid/webkit/WebView;->getSettings()Landroid/webkit/WebSettings;

    move-result-object v1

    const/4 v2, 0x1

    const/4 v3, 0x0

    invoke-virtual {v1, v2}, Landroid/webkit/WebSettings;->setJavaScriptEnabled(Z)V

    invoke-virtual {v1, v2}, Landroid/webkit/WebSettings;->setDomStorageEnabled(Z)V

    invoke-virtual {v1, v2}, Landroid/webkit/WebSettings;->setJavaScriptCanOpenWindowsAutomatically(Z)V

    invoke-virtual {v1, v3}, Landroid/webkit/WebSettings;->setMediaPlaybackRequiresUserGesture(Z)V

    invoke-virtual {v1, v3}, Landroid/webkit/WebSettings;->setSupportZoom(Z)V

    invoke-virtual {v1, v3}, Landroid/webkit/WebSettings;->setBuiltInZoomControls(Z)V

    invoke-virtual {v1, v3}, Landroid/webkit/WebSettings;->setDisplayZoomControls(Z)V

    invoke-virtual {v1, v3}, Landroid/webkit/WebSettings;->setAllowFileAccess(Z)V

    invoke-virtual {v1, v3}, Landroid/webkit/WebSettings;->setAllowContentAccess(Z)V

    const/16 v2, 0x64

    invoke-virtual {v1, v2}, Landroid/webkit/WebSettings;->setTextZoom(I)V

    # The page's files come from the package, for the page and for its service worker alike.
    new-instance v1, Lcom/tolvex/runner/AssetClient;

    invoke-direct {v1, p0}, Lcom/tolvex/runner/AssetClient;-><init>(Landroid/content/Context;)V

    invoke-virtual {v0, v1}, Landroid/webkit/WebView;->setWebViewClient(Landroid/webkit/WebViewClient;)V

    invoke-static {}, Landroid/webkit/ServiceWorkerController;->getInstance()Landroid/webkit/ServiceWorkerController;

    move-result-object v1

    new-instance v2, Lcom/tolvex/runner/WorkerClient;

    invoke-direct {v2, p0}, Lcom/tolvex/runner/WorkerClient;-><init>(Landroid/content/Context;)V

    invoke-virtual {v1, v2}, Landroid/webkit/ServiceWorkerController;->setServiceWorkerClient(Landroid/webkit/ServiceWorkerClient;)V

    # The page keeps the screen on during a run through window.tolvexAndroid.
    new-instance v1, Lcom/tolvex/runner/ScreenBridge;

    invoke-direct {v1, p0}, Lcom/tolvex/runner/ScreenBridge;-><init>(Landroid/app/Activity;)V

    const-string v2, "tolvexAndroid"

    invoke-virtual {v0, v1, v2}, Landroid/webkit/WebView;->addJavascriptInterface(Ljava/lang/Object;Ljava/lang/String;)V

    invoke-virtual {p0, v0}, Lcom/tolvex/runner/MainActivity;->setContentView(Landroid/view/View;)V

    const-string v1, "https://appassets.androidplatform.net/index.html"

    invoke-virtual {v0, v1}, Landroid/webkit/WebView;->loadUrl(Ljava/lang/String;)V

    return-void
.end method

.method protected onDestroy()V
    .locals 1

    iget-object v0, p0, Lcom/tolvex/runner/MainActivity;->web:Landroid/webkit/WebView;

    invoke-virtual {v0}, Landroid/webkit/WebView;->destroy()V

    invoke-super {p0}, Landroid/app/Activity;->onDestroy()V

    return-void
.end method

# Another app in front, or the screen off: the WebView hides the page (document.hidden, the
# visibilitychange event), so the game's clock and sound stop and a run pauses as on the web.
.method protected onPause()V
    .locals 1

    iget-object v0, p0, Lcom/tolvex/runner/MainActivity;->web:Landroid/webkit/WebView;

    invoke-virtual {v0}, Landroid/webkit/WebView;->onPause()V

    invoke-super {p0}, Landroid/app/Activity;->onPause()V

    return-void
.end method

.method protected onResume()V
    .locals 1

    invoke-super {p0}, Landroid/app/Activity;->onResume()V

    iget-object v0, p0, Lcom/tolvex/runner/MainActivity;->web:Landroid/webkit/WebView;

    invoke-virtual {v0}, Landroid/webkit/WebView;->onResume()V

    return-void
.end method

# Full screen each time the game has the focus: the status and navigation bars hidden and the
# page laid out under them, and a swipe from the edge shows them for a moment (immersive sticky:
# LAYOUT_STABLE | LAYOUT_HIDE_NAVIGATION | LAYOUT_FULLSCREEN | HIDE_NAVIGATION | FULLSCREEN |
# IMMERSIVE_STICKY).
.method public onWindowFocusChanged(Z)V
    .locals 2

    invoke-super {p0, p1}, Landroid/app/Activity;->onWindowFocusChanged(Z)V

    if-eqz p1, :cond_0

    invoke-virtual {p0}, Lcom/tolvex/runner/MainActivity;->getWindow()Landroid/view/Window;

    move-result-object v0

    invoke-virtual {v0}, Landroid/view/Window;->getDecorView()Landroid/view/View;

    move-result-object v0

    const/16 v1, 0x1706

    invoke-virtual {v0, v1}, Landroid/view/View;->setSystemUiVisibility(I)V

    :cond_0
    return-void
.end method
