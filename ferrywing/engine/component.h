#pragma once
// The members every component of a project answers, whatever its kind: the
// project, its file and the run drive file sets and transfers only through
// these.

#include <QString>
#include <QStringList>
#include <memory>

#include "common/qm_error.h"
#include "ferrywing/engine/editors.h"
#include "ferrywing/engine/line_reader.h"
#include "ferrywing/engine/options.h"

namespace ferrywing {

struct FerrywingState;

enum ComponentType : qint16 {
  kFileSetComponent = 1,
  kFtpComponent = 2,
  kWebDavComponent = 3,
  kEmailComponent = 4,
};

class Component {
 public:
  explicit Component(FerrywingState& app) : app_(app) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  QString name;

  virtual qint16 GetType() const = 0;
  virtual ComponentOptions& GetOptions() = 0;

  // Binds the component's own editor model; throws 13 "Type mismatch" for an
  // editor of another kind.
  virtual void SetForm(std::unique_ptr<ComponentEditor> theForm) = 0;
  virtual ComponentEditor* GetForm() const = 0;

  // Window to component, after every edit; component to window.
  virtual void UpdateValues() = 0;
  virtual void RetrieveValues() = 0;

  // The body in the project file. False from writeSave stops the save; False
  // from readLoad has the loader report the component; errors throw.
  virtual bool writeSave(LineWriter& txtStream) = 0;
  virtual bool readLoad(LineReader& txtStream) = 0;

  // Reads the arguments after the component's switch at `i` and leaves `i`
  // on the last one used. Errors throw and end the building of the project.
  virtual bool readCmd(const QStringList& commandLine, qint16& i) = 0;

  virtual void RemoveReferences(const QString& fsName) = 0;
  virtual void ChangeReferences(const QString& toRename, const QString& renameTo) = 0;

 protected:
  FerrywingState& app_;
};

// The editor binding every kind of component shares.
template <typename Editor>
class EditedComponent : public Component {
 public:
  using Component::Component;

  void SetForm(std::unique_ptr<ComponentEditor> theForm) override {
    if (theForm && !dynamic_cast<Editor*>(theForm.get())) {
      throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
    }
    form_.reset(static_cast<Editor*>(theForm.release()));
  }
  ComponentEditor* GetForm() const override { return form_.get(); }
  Editor* form() const { return form_.get(); }

 private:
  std::unique_ptr<Editor> form_;
};

// A new component of the type and a new editor for it; nullptr for a type
// outside 1 to 4.
std::unique_ptr<Component> NewComponent(qint16 comType, FerrywingState& app);
std::unique_ptr<ComponentEditor> NewEditor(qint16 comType);

// Reading arguments: the next position, throwing 9 "Subscript out of range"
// past the last argument, as a switch that wants a following argument does.
qint16 NextArgument(const QStringList& commandLine, qint16 i);

// A password left empty on the command line is taken from the environment
// variable FERRYWING_PASSWORD, so it need not show in the process list.
QString PasswordOrEnvironment(const QString& password);

}  // namespace ferrywing
