#pragma once
// Loading and saving the job configuration file (*.qmc), and the copies of
// it written for burnt media.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Saves the job. With an empty path the Save dialog asks for one, and the
// chosen path is handed back through `path`. The file is written whole under
// a temporary name and then takes the old one's place with the old one's
// mode (a new file gets the usual mode); a job whose connection strings hold
// a password is readable by its owner only. On success JobFilePath is the
// path and SettingsChanged is cleared. False when the dialog was cancelled
// or the save failed ("Error saving configuration file"); the old file is
// then as it was.
bool SaveJobConfig(QuillmarkState& qm, QString& path);

// Loads a job file of any version from 1 to 42. With an empty path the Open
// dialog asks for one (handed back through `path`). The caption names the
// file even when it is then rejected. The job changes only when the whole
// file was read; settings an older file lacks keep their values or take the
// fallbacks of its version. False when cancelled, for a newer version
// ("Incorrect Version") and on any error ("Error opening configuration
// file"), with JobFilePath, JobIdle and SettingsChanged unchanged.
bool LoadJobConfig(QuillmarkState& qm, QString& path);

// Writes folder/ZAVedev-<drive>.qmc: the job with its input and output
// folders on the drive, the database Quillmark.mdb there and the mode
// "Retrieve". The job's own settings, JobFilePath and SettingsChanged are
// what they were afterwards.
bool SaveMediaJobConfig(QuillmarkState& qm, const QString& drive, const QString& folder);

}  // namespace quillmark
