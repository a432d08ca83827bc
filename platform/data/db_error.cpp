#include "platform/data/db_error.h"

#include <QRegularExpression>
#include <array>

namespace platform::data {
namespace {

// How each driver reports the failures that callers tell apart. A rule
// matches when the SQLSTATE starts with `state` and, where given, the message
// holds `text` (case ignored). Verified against unixODBC's driver manager,
// psqlODBC and the SQLite3 ODBC driver.
struct Rule {
  const char* state;
  const char* text;
  Failure failure;
};

constexpr std::array kRules{
    // SQLSTATE class 28: the driver refused the login.
    Rule{"28", nullptr, Failure::LoginRefused},
    // psqlODBC reports a refused password as a failed connection.
    Rule{"08001", "password authentication failed", Failure::LoginRefused},
    Rule{"08001", "no password supplied", Failure::LoginRefused},
    // The driver manager: no such DSN and no default driver.
    Rule{"IM002", nullptr, Failure::DataSourceNotFound},
    // Base table or view not found (ODBC 3, ODBC 2, PostgreSQL's own state).
    Rule{"42S02", nullptr, Failure::TableNotFound},
    Rule{"S0002", nullptr, Failure::TableNotFound},
    Rule{"42P01", nullptr, Failure::TableNotFound},
    Rule{"42S22", nullptr, Failure::ColumnNotFound},
    Rule{"S0022", nullptr, Failure::ColumnNotFound},
    Rule{"42703", nullptr, Failure::ColumnNotFound},
    // SQLite gives every failure the general state; its message tells them apart.
    Rule{"S1000", "no such table", Failure::TableNotFound},
    Rule{"HY000", "no such table", Failure::TableNotFound},
    Rule{"S1000", "no such column", Failure::ColumnNotFound},
    Rule{"HY000", "no such column", Failure::ColumnNotFound},
};

struct Numbers {
  Failure failure;
  int number;
  int inDataControl;
};

constexpr std::array kNumbers{
    Numbers{Failure::LoginRefused, common::kLoginRefusedOnOpen, common::kLoginRefusedInDataControl},
    Numbers{Failure::DataSourceNotFound, common::kDataSourceNotFound, common::kDataSourceNotFound},
    Numbers{Failure::TableNotFound, common::kTableNotFound, common::kTableNotFound},
    Numbers{Failure::ColumnNotFound, common::kColumnNotFound, common::kColumnNotFound},
    Numbers{Failure::NoCurrentRecord, common::kNoCurrentRecord, common::kNoCurrentRecord},
    Numbers{Failure::NotUpdatable, common::kNotUpdatable, common::kNotUpdatable},
    Numbers{Failure::RowChanged, common::kRowChanged, common::kRowChanged},
    Numbers{Failure::Other, common::kCallFailed, common::kCallFailed},
};

const Numbers& NumbersOf(Failure failure) {
  for (const auto& n : kNumbers) {
    if (n.failure == failure) return n;
  }
  return kNumbers.back();
}

}  // namespace

DbError::DbError(Failure failure, const QString& description, const QString& sqlState, int nativeError)
    : std::runtime_error(MaskSecrets(description).toStdString()),
      failure_(failure),
      description_(MaskSecrets(description)),
      sqlState_(sqlState),
      nativeError_(nativeError) {}

int DbError::number() const {
  return NumbersOf(failure_).number;
}

int DbError::dataControlNumber() const {
  return NumbersOf(failure_).inDataControl;
}

Failure ClassifyDiagnostic(const QString& sqlState, const QString& message) {
  for (const auto& rule : kRules) {
    if (!sqlState.startsWith(QLatin1String(rule.state))) continue;
    if (rule.text && !message.contains(QLatin1String(rule.text), Qt::CaseInsensitive)) continue;
    return rule.failure;
  }
  return Failure::Other;
}

QString MaskSecrets(const QString& text) {
  // A braced value runs to the first single "}": inside it "}}" stands for one
  // "}" of the password, so the mask must not stop there.
  static const QRegularExpression secret(QStringLiteral(R"(((?:PWD|Password)\s*=\s*)(\{(?:[^}]|\}\})*\}|[^;]*))"),
                                         QRegularExpression::CaseInsensitiveOption);
  QString masked = text;
  masked.replace(secret, QStringLiteral("\\1****"));
  return masked;
}

}  // namespace platform::data
