# Keeps the screen on, or lets it sleep again, on the activity's thread (FLAG_KEEP_SCREEN_ON).
.class final Lcom/tolvex/runner/ScreenFlag;
.super Ljava/lang/Object;

# interfaces
.implements Ljava/lang/Runnable;


# instance fields
.field private final activity:Landroid/app/Activity;

.field private final on:Z


# direct methods
.method constructor <init>(Landroid/app/Activity;Z)V
    .locals 0

    invoke-direct {p0}, Ljava/lang/Object;-><init>()V

    iput-object p1, p0, Lcom/tolvex/runner/ScreenFlag;->activity:Landroid/app/Activity;

    iput-boolean p2, p0, Lcom/tolvex/runner/ScreenFlag;->on:Z

    return-void
.end method


# virtual methods
.method public run()V
    .locals 3

    iget-object v0, p0, Lcom/tolvex/runner/ScreenFlag;->activity:Landroid/app/Activity;

    invoke-virtual {v0}, Landroid/app/Activity;->getWindow()Landroid/view/Window;

    move-result-object v0

    const/16 v1, 0x80

    iget-boolean v2, p0, Lcom/tolvex/runner/ScreenFlag;->on:Z

    if-eqz v2, :cond_0

    invoke-virtual {v0, v1}, Landroid/view/Window;->addFlags(I)V

    return-void

    :cond_0
    invoke-virtual {v0, v1}, Landroid/view/Window;->clearFlags(I)V

    return-void
.end method
