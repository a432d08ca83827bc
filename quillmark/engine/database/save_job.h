#pragma once
// The identity of the job that an update save's marks and notes name: what
// lets a station tell whether pages another station marked are of its own
// job, judged against its own table. Marks and notes lie in folders others
// share, so it holds no credential.
//
// It is a hash of the job's data source in a form every machine computes
// alike and of its table: the driver's kind; a server as the driver reaches
// it, so that two sources are one job only where they reach one listening
// socket for certain (the same address however it is spelled, the same
// name, the same socket folder with links resolved, and the same port as
// the driver picks it: for PostgreSQL the source's Server and Port, else
// PGHOST and PGPORT, else libpq's socket folder and 5432, and PGHOSTADDR
// where set); the database's name, or a file database's path with links
// resolved and "//" and "." collapsed; credentials and options left out.
// Every address of this machine (loopback or not, 127.0.0.1 and ::1 two),
// every name of it ("localhost", its own names, SQL Server's local
// instance names, a name the hosts file gives one of its addresses, a
// link-local address with its zone) and every socket folder is a server of
// its own that carries the machine's ID, so one database is one job for every account
// of a machine and two machines' local databases are two. A path on a local
// file system carries the machine's ID too. The account goes in only where
// a name means another database for each account: a data source name (it
// may be the user's own), a database left unnamed (the server takes the
// login's name), SQL Server's "(localdb)". Where the machine cannot be
// told, the identity is this process's own: another job, whose marks no
// other station judges (pages stay at worst twice, never lost).
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The identity a save writes into its marks and its note's lines.
QString SaveJobIdentity(const QuillmarkState& qm);

// The identities whose marks and note lines this station judges: its own
// and, for a file database or a data source name, the ones the earlier
// versions wrote for the same setting (a machine-local name with the
// account; before that a hash of the data source's text without its
// password).
QStringList AcceptedSaveJobs(const QuillmarkState& qm);

// The identities the earlier versions wrote for a server: each took names
// that may reach two servers for one job (every TCP name of this machine,
// or every local one; a port left to the environment as the default one;
// a name each machine's hosts file gives that machine itself, which the
// version before this one did not read),
// so their marks may be another server's. Such marks are named for the
// user where they look untaken, never taken back.
QStringList NamedOnlySaveJobs(const QuillmarkState& qm);

// The normalised data source the identity hashes, one "key=value" a line,
// with `hostsFile` as the hosts file; for the tests' table of spellings.
QString NormalisedDataSource(const QString& source, const QString& hostsFile = QStringLiteral("/etc/hosts"));

}  // namespace quillmark
