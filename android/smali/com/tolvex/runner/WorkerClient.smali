# The service worker's requests (the offline copy it makes of the site) are answered from the
# package as the page's are, so it keeps the same files the page runs.
.class public Lcom/tolvex/runner/WorkerClient;
.super Landroid/webkit/ServiceWorkerClient;


# instance fields
.field private final context:Landroid/content/Context;


# direct methods
.method public constructor <init>(Landroid/content/Context;)V
    .locals 0

    invoke-direct {p0}, Landroid/webkit/ServiceWorkerClient;-><init>()V

    iput-object p1, p0, Lcom/tolvex/runner/WorkerClient;->context:Landroid/content/Context;

    return-void
.end method


# virtual methods
.method public shouldInterceptRequest(Landroid/webkit/WebResourceRequest;)Landroid/webkit/WebResourceResponse;
    .locals 1

    iget-object v0, p0, Lcom/tolvex/runner/WorkerClient;->context:Landroid/content/Context;

    invoke-static {v0, p1}, Lcom/tolvex/runner/Assets;->answer(Landroid/content/Context;Landroid/webkit/WebResourceRequest;)Landroid/webkit/WebResourceResponse;

    move-result-object v0

    return-object v0
.end method
