#pragma once
// The identity of the job that an update save's marks and notes name: what
// lets a station tell whether pages another station marked are of its own
// job, judged against its own table. Marks and notes lie in folders others
// share, so it holds no credential.
//
// It is a hash of the job's data source in a form every machine computes
// alike (the driver's kind; the host, case-folded, with its default port;
// the database's name, or a file database's path with links resolved and
// "//" and "." collapsed; credentials and options left out) and of its
// table. Every name of this machine's own server ("localhost" and
// "localhost.localdomain", a name with or without its final dot, every
// spelling of 127.0.0.1 and ::1, 0.0.0.0, the machine's own addresses and
// names, SQL Server's local instance names) is one host that carries the
// machine's ID, so one database is one job for every account of a machine
// and two machines' local databases are two. What may be another server of
// the machine is kept apart, with the machine's ID: a PostgreSQL socket
// folder (links resolved) and another loopback address such as 127.0.0.2.
// A path on a local file system carries the machine's ID too. The account goes
// in only where a name means another database for each account: a data
// source name (it may be the user's own), a database left unnamed (the
// server takes the login's name), SQL Server's "(localdb)". Where the
// machine cannot be told, the identity is this process's own: another job,
// whose marks no other station judges (pages stay at worst twice, never
// lost).
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The identity a save writes into its marks and its note's lines.
QString SaveJobIdentity(const QuillmarkState& qm);

// The identities whose marks and note lines this station judges: its own
// and the ones the earlier versions wrote for the same setting (every local
// name of a server one host; before that a machine-local name with the
// account; before that a hash of the data source's text without its
// password), the first two only where they named no server of this
// machine.
QStringList AcceptedSaveJobs(const QuillmarkState& qm);

// The identities the earlier versions wrote for a server of this machine:
// they made every socket folder and all of 127/8 one host, so their marks
// may be another server's. Such marks are named for the user where they
// look untaken, never taken back.
QStringList NamedOnlySaveJobs(const QuillmarkState& qm);

// The normalised data source the identity hashes, one "key=value" a line;
// for the tests' table of spellings.
QString NormalisedDataSource(const QString& source);

}  // namespace quillmark
