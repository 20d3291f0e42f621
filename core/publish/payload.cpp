/*
 * Turns measurement frames, records, parameter words, status and drop counts into JSON text, and a
 * sensor's ident into a topic part. Frame fields go through a bounded writer on a fixed buffer; a
 * shared routine leaves the JSON object open so that each caller can add its own fields and the
 * closing brace. The other messages grow in a byte array. Every timestamp comes from one UTC
 * formatter, whose output has no terminating zero, so its length is always passed along.
 */
#include "core/publish/payload.h"

#include "core/model/teach_table.h"

#include <cstring>

namespace tavolux {

namespace {

// Appends to a fixed buffer; `ok` turns false instead of writing past its end.
struct Writer {
  char* p;
  char* end;
  // Never set back to true. A shorter piece may still fit after a longer one was refused, so the
  // text is whole only if this holds after the last write.
  bool ok = true;
  void Raw(const char* s, size_t n) {
    if (static_cast<size_t>(end - p) < n) {
      ok = false;
      return;
    }
    std::memcpy(p, s, n);
    p += n;
  }
  template <size_t N>
  void Lit(const char (&s)[N]) { Raw(s, N - 1); }
  void Unsigned(uint64_t v) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    // Checked before the first digit goes out, so a number is written whole or not at all.
    if (static_cast<int>(end - p) < n) {
      ok = false;
      return;
    }
    while (n > 0) *p++ = tmp[--n];
  }
  void Signed(int64_t v) {
    if (v < 0) {
      Lit("-");
      // Negating the smallest int64_t directly would overflow. Adding 1 first avoids that: -5
      // gives 4, then 5.
      Unsigned(static_cast<uint64_t>(-(v + 1)) + 1);
    } else {
      Unsigned(static_cast<uint64_t>(v));
    }
  }
  void Time(int64_t msecs) {
    if (end - p < kIsoUtcLength + 2) {
      ok = false;
      return;
    }
    *p++ = '"';
    FormatIsoUtc(msecs, p);
    p += kIsoUtcLength;
    *p++ = '"';
  }
};

// Writes the last two decimal digits with a leading zero: 7 gives "07", 123 gives "23".
void Put2(char* out, unsigned v) {
  out[0] = static_cast<char>('0' + v / 10 % 10);
  out[1] = static_cast<char>('0' + v % 10);
}

// Everything but the closing brace: the record message goes on from there.
void WriteFrameFields(Writer& w, const MeasurementFrame& f, uint16_t calcmode, int64_t msecs, bool group = true) {
  w.Lit("{\"time\":");
  w.Time(msecs);
  w.Lit(",\"red\":");
  w.Unsigned(f.Red);
  w.Lit(",\"green\":");
  w.Unsigned(f.Green);
  w.Lit(",\"blue\":");
  w.Unsigned(f.Blue);
  w.Lit(",\"x\":");
  w.Unsigned(f.X);
  w.Lit(",\"y\":");
  w.Unsigned(f.Y);
  w.Lit(",\"int\":");
  w.Unsigned(f.Int);
  w.Lit(",\"colour\":");
  w.Unsigned(f.ColourNo);
  if (group) {
    w.Lit(",\"group\":");
    w.Unsigned(f.Group);
  }
  w.Lit(",\"delta_c\":");
  w.Signed(f.DeltaC);
  w.Lit(",\"temp\":");
  w.Unsigned(f.Temperature);
  w.Lit(",\"calcmode\":\"");
  // A code the sensor does not define goes out as its number, still a string for the consumer.
  if (const char* name = CalcmodeName(calcmode))
    w.Raw(name, std::strlen(name));
  else
    w.Unsigned(calcmode);
  w.Lit("\"");
}

}  // namespace

// Fills out[0..23] and adds no terminating zero.
void FormatIsoUtc(int64_t msecs, char* out) {
  // Rounds down before 1970 too, so the time of day is never negative: -1 ms gives day -1 and
  // 86399999 ms, which is 23:59:59.999.
  int64_t days = msecs >= 0 ? msecs / 86400000 : -((-msecs + 86399999) / 86400000);
  const int64_t msOfDay = msecs - days * 86400000;
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  days += 719468;
  // Days now count from 1 March of year 0, which puts the leap day last in its year. An era is 400
  // years, or 146097 days. Day 0 of 1970 is 719468: era 4, day 135080 of it, year 369, day 306 of
  // that year, month 10 counted from March, so 1 January.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the year that began in March, so they belong to the next calendar
  // year: 1600 + 369 + 1 = 1970.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The layout has room for four digits only.
  const unsigned y = static_cast<unsigned>(year < 0 ? 0 : year > 9999 ? 9999 : year);
  Put2(out, y / 100);
  Put2(out + 2, y % 100);
  out[4] = '-';
  Put2(out + 5, month);
  out[7] = '-';
  Put2(out + 8, day);
  out[10] = 'T';
  const unsigned s = static_cast<unsigned>(msOfDay / 1000), ms = static_cast<unsigned>(msOfDay % 1000);
  Put2(out + 11, s / 3600);
  out[13] = ':';
  Put2(out + 14, s / 60 % 60);
  out[16] = ':';
  Put2(out + 17, s % 60);
  out[19] = '.';
  out[20] = static_cast<char>('0' + ms / 100);
  Put2(out + 21, ms % 100);
  out[23] = 'Z';
}

const char* CalcmodeName(uint16_t calcmode) { return CalcModeName(calcmode); }

QString TopicSafe(const QString& ident) {
  QString out;
  bool gap = false;
  for (const QChar c : ident) {
    const ushort u = c.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                      u == '.' || u == '_';
    if (keep) {
      if (gap && !out.isEmpty()) out += QLatin1Char('_');
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out.isEmpty() ? QStringLiteral("sensor") : out;
}

// Returns the text with its quotes. Bytes of multi-byte UTF-8 characters are 0x80 or more, so they
// pass through unchanged.
QByteArray JsonString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (const char ch : utf8) {
    // Where char is signed, those bytes would be negative and be taken for control characters
    // below.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// Returns the length without a terminating zero, or 0 when the buffer was too small; it may then
// hold part of the text.
int WriteFramePayload(char* out, size_t cap, const MeasurementFrame& f, uint16_t calcmode, int64_t msecs) {
  Writer w{out, out + cap};
  WriteFrameFields(w, f, calcmode, msecs);
  w.Lit("}");
  return w.ok ? static_cast<int>(w.p - out) : 0;
}

QByteArray RecordPayload(const MeasurementFrame& f, uint16_t calcmode, int64_t msecs, int64_t line,
                         const QString& file) {
  char buf[320];
  Writer w{buf, buf + sizeof buf};
  WriteFrameFields(w, f, calcmode, msecs);
  w.Lit(",\"line\":");
  w.Signed(line);
  w.Lit(",\"file\":");
  // The file name can be of any length, so it is added outside the fixed buffer.
  QByteArray out(buf, static_cast<qsizetype>(w.p - buf));
  out += JsonString(file);
  out += '}';
  return out;
}

QByteArray ReplayedRecordPayload(const MeasurementFrame& f, uint16_t calcmode, int64_t msecs, int64_t line,
                                 const QString& file) {
  char buf[320];
  Writer w{buf, buf + sizeof buf};
  // A replayed record goes out without the group field.
  WriteFrameFields(w, f, calcmode, msecs, false);
  w.Lit(",\"line\":");
  w.Signed(line);
  w.Lit(",\"replayed\":true,\"file\":");
  QByteArray out(buf, static_cast<qsizetype>(w.p - buf));
  out += JsonString(file);
  out += '}';
  return out;
}

// op and target are inserted as they are, so they must need no JSON escaping.
QByteArray ParametersPayload(const uint16_t* words, int count, const char* op, const char* target, int64_t msecs) {
  QByteArray out;
  // A word takes at most five digits and a comma.
  out.reserve(80 + count * 6);
  char time[kIsoUtcLength];
  FormatIsoUtc(msecs, time);
  out += "{\"time\":\"";
  out.append(time, kIsoUtcLength);
  out += "\",\"op\":\"";
  out += op;
  out += "\",\"target\":\"";
  out += target;
  out += "\",\"words\":[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += QByteArray::number(words[i]);
  }
  out += "]}";
  return out;
}

QByteArray StatusPayload(const char* state, const QString& ident, int64_t msecs) {
  return StatusPayload(state, ident, msecs, QString(), QString());
}

QByteArray StatusPayload(const char* state, const QString& ident, int64_t msecs, const QString& reason,
                         const QString& warning) {
  QByteArray out = QByteArray("{\"state\":\"") + state + "\"";
  // A negative time leaves the field out.
  if (msecs >= 0) {
    char time[kIsoUtcLength];
    FormatIsoUtc(msecs, time);
    out += ",\"time\":\"";
    out.append(time, kIsoUtcLength);
    out += '"';
  }
  out += ",\"ident\":";
  out += JsonString(ident);
  if (!reason.isEmpty()) out += ",\"reason\":" + JsonString(reason);
  if (!warning.isEmpty()) out += ",\"warning\":" + JsonString(warning);
  out += '}';
  return out;
}

QByteArray DroppedPayload(uint64_t dropped, uint64_t droppedTotal, int64_t msecs) {
  char time[kIsoUtcLength];
  FormatIsoUtc(msecs, time);
  return QByteArray("{\"time\":\"") + QByteArray(time, kIsoUtcLength) + "\",\"dropped\":" +
         QByteArray::number(static_cast<qulonglong>(dropped)) +
         ",\"dropped_total\":" + QByteArray::number(static_cast<qulonglong>(droppedTotal)) + "}";
}

}  // namespace tavolux
