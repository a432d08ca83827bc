#pragma once
// What one tab page of the options dialog hands the frame. The frame calls
// every tab at each step of the opening, the checks and the store, in the
// fixed order of those steps; a tab acts on the steps that concern it. A
// page not built yet has no tab, so its settings pass through the draft
// unchanged.

#include <QString>
#include <optional>

#include "quillmark/options/options_draft.h"

namespace quillmark {

class OptionsTab {
 public:
  // The opening steps after the frame's own (the field count and lists).
  enum class LoadStep {
    Settings = 8,         // imprint, OCR zone, barcode, batch folders and switches, temp folder
    FieldRows = 9,        // the rows of the Index and Database tabs
    IndexLists = 10,      // audit and default field, autonumber, display fields, separator
    Logging = 11,         // logging tab and user list
    Database = 12,        // database tab
    DbModeControls = 13,  // batch controls that Update and Retrieve do not use
    Advanced = 14,        // advanced tab and the OCR append switch
    LeaveChecks = 15,     // the folder boxes' leave checks
    Show = 16,            // first page shown, zone field chooser, input source
  };
  // The store steps of an apply, in their order.
  enum class StoreStep {
    Imprint = 1,
    Barcode,
    BatchSettings,
    OcrZone,
    Rotations,
    FieldTable,
    FieldTypes,
    IndexLists,
    Database,
    Logging,
    Advanced,
  };
  // Checks a tab may own. A failed field check lets the apply go on to show
  // the later checks' messages; a failed audit check ends it. OK runs the
  // field-count check before its apply and goes on whatever it decides.
  enum class CheckStep { Fields, Audit, FieldCount };
  // Switches that other pages read or that the JPG rules turn off.
  enum class Switch { Imprint, PreIndex, MultiPage, Ocr };

  virtual ~OptionsTab() = default;

  virtual void Load(LoadStep step, const OptionsDraft& draft) = 0;
  virtual bool Check(CheckStep) { return true; }
  // Writes the tab's controls into the draft. A text that does not convert
  // to its setting throws common::QmError (13 or 6) and the apply stops.
  virtual void Store(StoreStep step, OptionsDraft& draft) = 0;

  // The state of a switch this tab shows; none when it is not this tab's.
  virtual std::optional<bool> SwitchState(Switch) const { return std::nullopt; }
  virtual void SwitchOff(Switch) {}
  // The database mode list's text, from the tab that shows it.
  virtual std::optional<QString> DbModeListText() const { return std::nullopt; }
};

}  // namespace quillmark
