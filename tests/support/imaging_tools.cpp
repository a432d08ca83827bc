/*
 * Runs image programs as child processes and turns their exit codes and output into gtest results
 * or plain values. The calls go through RunTool, which starts the program directly with its
 * argument list and waits for it to end. SameTiff and SamePixels judge the exit code themselves,
 * since a non-zero code there is an answer to report. Tool makes it a failed expectation instead
 * and hands stdout to TiffInfoField and MagickBlackPixels for parsing.
 */
#include "tests/support/imaging_tools.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace testing_support {

ToolResult RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  // Tests run side by side: one thread per tool keeps tesseract from
  // competing with every other test for the cores.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
  process.setProcessEnvironment(environment);
  process.start(program, args);
  ToolResult result;
  // There is no time limit, so a program that could not be started ends up here; exitCode then
  // keeps its initial -1.
  if (!process.waitForFinished(-1)) {
    result.err = QStringLiteral("%1 did not run: %2").arg(program, process.errorString());
    return result;
  }
  // After a crash exitCode() has no meaning, so -1 stands for it and cannot pass for success.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

testing::AssertionResult SameTiff(const QString& a, const QString& b) {
  const ToolResult result = RunTool(QStringLiteral("tiffcmp"), {a, b});
  if (result.exitCode == 0 && result.out.trimmed().isEmpty() && result.err.trimmed().isEmpty())
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "tiffcmp " << a.toStdString() << " " << b.toStdString() << " (exit "
                                     << result.exitCode << "):\n"
                                     << result.out.toStdString() << result.err.toStdString();
}

testing::AssertionResult SamePixels(const QString& a, const QString& b) {
  const ToolResult result = RunTool(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
  if (result.exitCode == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "compare -metric AE " << a.toStdString() << " " << b.toStdString() << " (exit "
                                     << result.exitCode << "): " << result.err.toStdString();
}

QString Tool(const QString& program, const QStringList& args) {
  const ToolResult r = RunTool(program, args);
  EXPECT_EQ(r.exitCode, 0) << program.toStdString() << " " << args.join(' ').toStdString() << "\n"
                           << r.err.toStdString();
  return r.out;
}

QStringList TiffInfoField(const QString& path, const QString& field) {
  const QString out = Tool(QStringLiteral("tiffinfo"), {path});
  QStringList values;
  // The escaped name must be followed at once by a colon, and the value runs to the end of the
  // line: "  Compression Scheme: CCITT Group 4" gives "CCITT Group 4".
  const QRegularExpression line(QStringLiteral("^\\s*%1:\\s*(.*)$").arg(QRegularExpression::escape(field)),
                                QRegularExpression::MultilineOption);
  auto it = line.globalMatch(out);
  while (it.hasNext()) values << it.next().captured(1).trimmed();
  return values;
}

long long MagickBlackPixels(const QString& path, int page, int x, int y, int w, int h) {
  // After the threshold each pixel is 0 or 1, so the mean is the white share: a 100x50 crop with
  // mean 0.9 gives (1-0.9)*100*50 = 500. Pages count from 0.
  const QString out =
      Tool(QStringLiteral("/usr/bin/convert"),
           {QStringLiteral("%1[%2]").arg(path).arg(page), QStringLiteral("-colorspace"), QStringLiteral("Gray"),
            QStringLiteral("-crop"), QStringLiteral("%1x%2+%3+%4").arg(w).arg(h).arg(x).arg(y),
            QStringLiteral("+repage"), QStringLiteral("-threshold"), QStringLiteral("50%"), QStringLiteral("-format"),
            QStringLiteral("%[fx:round((1-mean)*w*h)]"), QStringLiteral("info:")});
  // Text that is no number, as after a failed convert, becomes 0.
  return out.trimmed().toLongLong();
}

}  // namespace testing_support
