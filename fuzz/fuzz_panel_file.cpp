// Panel-file reader: any bytes either fail to parse, are refused by the check with one line that
// names what is wrong, or pass it with every number the widgets are built from inside the range
// that keeps building them cheap.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "ui/panel_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
  if (pe.error != QJsonParseError::NoError) return 0;
  const QString problem = ui::CheckPanelDocument(doc);
  if (!problem.isEmpty()) {
    if (problem.contains(QLatin1Char('\n'))) std::abort();  // one line on standard error
    return 0;
  }
  for (const QJsonValue& p : doc.object().value("panels").toArray()) {
    for (const QJsonValue& cv : p.toObject().value("controls").toArray()) {
      const QJsonObject c = cv.toObject();
      const double points = c.value("points").toDouble(100), traces = c.value("traces").toDouble(1);
      const double rows = c.value("rows").toDouble(1);
      const double columns = c.value("columns").toArray().size();
      if (points < 2 || traces < 1 || points * traces > 2e6 || rows < 0 || rows * columns > 1e5 ||
          c.value("cursors").toDouble(0) > 2)
        std::abort();
    }
  }
  return 0;
}
