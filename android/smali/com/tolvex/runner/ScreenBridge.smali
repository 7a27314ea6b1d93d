# What the page may ask of the app, as window.tolvexAndroid: to keep the screen on while a run is
# played (page.js asks as a run starts, pauses and ends), for a run is watched for seconds at a
# time without a touch. The page's calls come on a thread of the WebView's; the window is changed
# on the activity's own (ScreenFlag).
.class final Lcom/tolvex/runner/ScreenBridge;
.super Ljava/lang/Object;


# instance fields
.field private final activity:Landroid/app/Activity;


# direct methods
.method constructor <init>(Landroid/app/Activity;)V
    .locals 0

    invoke-direct {p0}, Ljava/lang/Object;-><init>()V

    iput-object p1, p0, Lcom/tolvex/runner/ScreenBridge;->activity:Landroid/app/Activity;

    return-void
.end method


# virtual methods
.method public keepScreenOn(Z)V
    .locals 2
    .annotation runtime Landroid/webkit/JavascriptInterface;
    .end annotation

    iget-object v0, p0, Lcom/tolvex/runner/ScreenBridge;->activity:Landroid/app/Activity;

    new-instance v1, Lcom/tolvex/runner/ScreenFlag;

    invoke-direct {v1, v0, p1}, Lcom/tolvex/runner/ScreenFlag;-><init>(Landroid/app/Activity;Z)V

    invoke-virtual {v0, v1}, Landroid/app/Activity;->runOnUiThread(Ljava/lang/Runnable;)V

    return-void
.end method
