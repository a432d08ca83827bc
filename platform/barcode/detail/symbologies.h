#pragma once
// The job's symbology bits and what the reader makes of each: the formats it
// looks for and which of the symbols found a mask lets through.

#include <QString>
#include <QStringList>
#include <optional>

namespace platform::barcode::detail {

// What the reader found, in its own terms.
struct SymbolInfo {
  quint32 format;               // a ZXing::BarcodeFormat bit
  QString text;                 // with an add-on: main digits, a space, the add-on
  QString symbologyIdentifier;  // "]C1" for GS1-128
};

struct ReadPlan {
  quint32 mask = 0;     // the job's mask, 0 for all
  quint32 formats = 0;  // ZXing::BarcodeFormat bits to look for; 0: nothing readable was asked for
  // EAN/UPC add-on symbols: ignored, read with their main symbol when seen,
  // or required (when the mask asks for add-ons but not for the symbols alone).
  enum class AddOns { Ignore, Read, Require } addOns = AddOns::Ignore;
};

struct AcceptedSymbol {
  QString name;  // the symbology as the job options list it
  QString value;
};

ReadPlan PlanFor(quint32 typeMask);

// The symbol as the mask sees it, or nothing when the mask keeps it out.
std::optional<AcceptedSymbol> Accept(const ReadPlan& plan, const SymbolInfo& symbol);

}  // namespace platform::barcode::detail
