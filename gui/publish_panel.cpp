/*
 * Keeps the connection panel's publishing displays up to date. The constructor ties two publisher
 * signals to the methods that write the displays, and Start launches the publisher and shows a
 * popup when it reports a problem.
 */
#include "gui/publish_panel.h"

#include "core/publish/publisher.h"
#include "gui/context.h"

namespace tavolux {

PublishPanel::PublishPanel(AppContext& ctx, Publisher& publisher) : ctx_(ctx), publisher_(publisher) {
  // The publisher is the context object of both connections, so they end with it; this panel
  // object must still exist whenever it emits.
  QObject::connect(&publisher_, &Publisher::StateChanged, &publisher_, [this] { ShowState(); });
  QObject::connect(&publisher_, &Publisher::CountsChanged, &publisher_, [this] { ShowCounts(); });
}

void PublishPanel::RegisterCallbacks(ui::CallbackRegistry& reg) {
  for (const char* name : {"CBF_DispPublishState", "CBF_DispPublishSent", "CBF_DispPublishQueued",
                           "CBF_DispPublishDropped"})
    reg.AddHelpOnly(name);
}

void PublishPanel::Start() {
  QString problem;
  if (!publisher_.Start(ctx_.paths.SettingsDir, &problem))
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"), problem);
}

void PublishPanel::ShowState() {
  // Without a panel handle above 0 there is no display to write, so the signal is ignored.
  if (ctx_.p.INTERFACEP <= 0) return;
  ctx_.ui.SetCtrlVal(ctx_.p.INTERFACEP, QStringLiteral("DispPublishState"), publisher_.StateText());
  ShowCounts();
}

void PublishPanel::ShowCounts() {
  if (ctx_.p.INTERFACEP <= 0) return;
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.INTERFACEP;
  u.SetCtrlVal(p, QStringLiteral("DispPublishSent"), static_cast<double>(publisher_.sent()));
  u.SetCtrlVal(p, QStringLiteral("DispPublishQueued"), static_cast<double>(publisher_.queue().size()));
  u.SetCtrlVal(p, QStringLiteral("DispPublishDropped"), static_cast<double>(publisher_.queue().droppedTotal()));
}

}  // namespace tavolux
