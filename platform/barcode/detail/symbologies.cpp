#include "platform/barcode/detail/symbologies.h"

#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>

#include <array>
#include <cstring>

#include "platform/barcode/barcode_reader.h"

namespace platform::barcode::detail {

namespace {

using ZXing::BarcodeFormat;

enum class Rule {
  Plain,      // every symbol of the formats
  Code32,     // a Code 39 symbol that spells an Italian pharmacy code
  Gs1_128,    // a Code 128 symbol that starts with FNC1
  AddOnFive,  // an EAN/UPC symbol with a five-digit add-on
  AddOnTwo,   // an EAN/UPC symbol with a two-digit add-on
  None,       // the reader has no decoder for it
};

struct Symbology {
  quint32 bit;
  const char* name;
  quint32 formats;
  Rule rule;
};

constexpr quint32 F(BarcodeFormat f) {
  return static_cast<quint32>(f);
}
constexpr quint32 kEanUpc =
    F(BarcodeFormat::EAN13) | F(BarcodeFormat::EAN8) | F(BarcodeFormat::UPCA) | F(BarcodeFormat::UPCE);

// The job options' list, in its order, with the bit of each entry.
const std::array<Symbology, 21> kSymbologies = {{
    {1, "Industry 2 of 5", 0, Rule::None},
    {2, "Interleaved 2 of 5", F(BarcodeFormat::ITF), Rule::Plain},
    {4, "IATA 2 of 5", 0, Rule::None},
    {8, "Datalogic 2 of 5", 0, Rule::None},
    {16, "INVERT 2 of 5", 0, Rule::None},
    {32, "BCD Matrix", 0, Rule::None},
    {64, "Matrix 2 of 5", 0, Rule::None},
    {128, "Code 32", F(BarcodeFormat::Code39), Rule::Code32},
    {256, "Code 39 (3 of 9)", F(BarcodeFormat::Code39), Rule::Plain},
    {512, "Codabar 2", F(BarcodeFormat::Codabar), Rule::Plain},
    {1024, "Code 93", F(BarcodeFormat::Code93), Rule::Plain},
    {2048, "Code 128", F(BarcodeFormat::Code128), Rule::Plain},
    {4096, "EAN 13", F(BarcodeFormat::EAN13), Rule::Plain},
    {8192, "EAN 8", F(BarcodeFormat::EAN8), Rule::Plain},
    {16384, "UPCA", F(BarcodeFormat::UPCA), Rule::Plain},
    {32768, "UPCE", F(BarcodeFormat::UPCE), Rule::Plain},
    {65536, "Add 5", kEanUpc, Rule::AddOnFive},
    {131072, "Add 2", kEanUpc, Rule::AddOnTwo},
    {262144, "UCC128/EAN128", F(BarcodeFormat::Code128), Rule::Gs1_128},
    {524288, "PDF417", F(BarcodeFormat::PDF417), Rule::Plain},
    {1048576, "Patch Code", 0, Rule::None},
}};

// Mask 0 reads what the job options can name, with Code 39 symbols taken as
// they are (a Code 32 reading is only made when Code 32 alone is asked for).
const quint32 kAllBits = 0x1fffff & ~quint32(128);

const char kBase32[] = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";

// Code 32 carries a nine-digit number (eight digits and a check digit) as six
// base-32 characters of Code 39.
std::optional<QString> Code32Number(const QString& text) {
  if (text.size() != 6) return std::nullopt;
  qint64 number = 0;
  for (QChar c : text) {
    const char* at = std::strchr(kBase32, c.toLatin1());
    if (c.unicode() > 127 || c == QChar(0) || !at) return std::nullopt;
    number = number * 32 + (at - kBase32);
  }
  if (number > 999999999) return std::nullopt;
  const QString digits = QStringLiteral("%1").arg(number, 9, 10, QChar('0'));
  int sum = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = digits[i].digitValue();
    sum += i % 2 == 0 ? d : (2 * d) / 10 + (2 * d) % 10;
  }
  if (sum % 10 != digits[8].digitValue()) return std::nullopt;
  return digits;
}

// Main digits and add-on of an EAN/UPC reading ("main addon").
QString AddOnOf(const QString& text) {
  const int space = text.indexOf(' ');
  return space < 0 ? QString() : text.mid(space + 1);
}
QString MainOf(const QString& text) {
  return text.section(' ', 0, 0);
}

std::optional<AcceptedSymbol> ByRule(const Symbology& s, const SymbolInfo& symbol) {
  if (!(s.formats & symbol.format)) return std::nullopt;
  switch (s.rule) {
    case Rule::Plain:
      if (s.formats & kEanUpc) return AcceptedSymbol{s.name, MainOf(symbol.text)};
      return AcceptedSymbol{s.name, symbol.text};
    case Rule::Code32:
      if (const auto number = Code32Number(symbol.text)) return AcceptedSymbol{s.name, *number};
      return std::nullopt;
    case Rule::Gs1_128:
      if (symbol.symbologyIdentifier == QLatin1String("]C1")) return AcceptedSymbol{s.name, symbol.text};
      return std::nullopt;
    case Rule::AddOnFive:
    case Rule::AddOnTwo:
      if (AddOnOf(symbol.text).size() == (s.rule == Rule::AddOnFive ? 5 : 2)) {
        return AcceptedSymbol{s.name, symbol.text};
      }
      return std::nullopt;
    case Rule::None: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ReadPlan PlanFor(quint32 typeMask) {
  ReadPlan plan;
  plan.mask = typeMask == 0 ? kAllBits : typeMask;
  bool addOns = false, plainEanUpc = false;
  for (const Symbology& s : kSymbologies) {
    if (!(plan.mask & s.bit)) continue;
    plan.formats |= s.formats;
    if (s.rule == Rule::AddOnFive || s.rule == Rule::AddOnTwo) addOns = true;
    if (s.rule == Rule::Plain && (s.formats & kEanUpc)) plainEanUpc = true;
  }
  // A reader told to read add-ons "when seen" may return the first scan line
  // through the main symbol that misses the shorter add-on bars.
  if (addOns) plan.addOns = plainEanUpc ? ReadPlan::AddOns::Read : ReadPlan::AddOns::Require;
  return plan;
}

std::optional<AcceptedSymbol> Accept(const ReadPlan& plan, const SymbolInfo& symbol) {
  // The entries with a rule of their own come first, so a GS1-128 symbol is
  // named as such and an EAN with an add-on keeps it when the mask asks.
  static const Rule kOrder[] = {Rule::AddOnFive, Rule::AddOnTwo, Rule::Gs1_128, Rule::Code32, Rule::Plain};
  for (Rule rule : kOrder) {
    for (const Symbology& s : kSymbologies) {
      if (s.rule != rule || !(plan.mask & s.bit)) continue;
      if (auto accepted = ByRule(s, symbol)) return accepted;
    }
  }
  return std::nullopt;
}

}  // namespace platform::barcode::detail

namespace platform::barcode {

// Defined beside the table it reads; declared in barcode_reader.h.
QStringList UnsupportedSymbologies(quint32 typeMask) {
  QStringList names;
  for (const detail::Symbology& s : detail::kSymbologies) {
    if ((typeMask & s.bit) && s.rule == detail::Rule::None) names << QString::fromLatin1(s.name);
  }
  return names;
}

}  // namespace platform::barcode
