#include "platform/mail/smtp_send.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <memory>

#include "common/rate_window.h"

#include "common/qm_error.h"
#include "platform/mail/mail_message.h"

namespace platform::mail {
namespace {

// Waits at most this long for the socket between two turns of the pump.
constexpr int kPollMilliseconds = 50;

struct Upload {
  const QByteArray* data;
  qsizetype at = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const qsizetype n = std::min<qsizetype>(qsizetype(size * count), upload->data->size() - upload->at);
  std::memcpy(buffer, upload->data->constData() + upload->at, size_t(n));
  upload->at += n;
  return size_t(n);
}

// Keeps the server's last refusal (a 4xx or 5xx reply) for the error text; the
// farewell to QUIT that follows a failure says nothing. Only what came in is
// looked at: the lines going out hold the log-in.
int KeepReply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_HEADER_IN) {
    const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
    if (line.startsWith('4') || line.startsWith('5')) *static_cast<QString*>(user) = line;
  }
  return 0;
}

[[noreturn]] void Fail(const QString& text, const QString& reply) {
  QString description = text;
  if (!reply.isEmpty()) description += QStringLiteral(" (") + reply + ')';
  throw common::QmError(common::kMailSendFailed, description);
}

// The exchange's pace, judged by the rule every transfer of the suite
// follows (common::RateWindow) from what libcurl reports as moved.
struct Pace {
  QElapsedTimer clock;
  common::RateWindow window;
  curl_off_t moved = 0;
  bool tooSlow = false;
};

int CheckPace(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* pace = static_cast<Pace*>(user);
  const qint64 now = pace->clock.elapsed();
  const curl_off_t moved = downloaded + uploaded;
  pace->window.Add(now, qint64(moved - pace->moved));
  pace->moved = moved;
  if (!pace->window.Failed(now)) return 0;
  pace->tooSlow = true;
  return 1;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void SendMessage(const SmtpServer& server, const QString& from, const QStringList& recipients, const QByteArray& data,
                 const std::function<void()>& pump) {
  CheckHeaderText(from);
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) Fail(QStringLiteral("libcurl could not be initialised"), {});

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) Fail(QStringLiteral("libcurl could not be initialised"), {});
  CURL* e = easy.get();

  const bool implicitTls = server.security.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0;
  const bool startTls = server.security.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0;
  // A misspelt security must not quietly become a plain connection that
  // carries the log-in unencrypted.
  if (!implicitTls && !startTls && server.security.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0) {
    Fail(QStringLiteral("The security \"%1\" is none of \"None\", \"STARTTLS\" and \"TLS\"").arg(server.security), {});
  }
  if (server.port < 1 || server.port > 65535) {
    Fail(QStringLiteral("The port %1 is no port number").arg(server.port), {});
  }
  const QByteArray url = QStringLiteral("%1://%2:%3")
                             .arg(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), server.host)
                             .arg(server.port)
                             .toUtf8();
  const QByteArray fromBytes = '<' + from.toUtf8() + '>';
  const QByteArray user = server.user.toUtf8();
  const QByteArray password = server.password.toUtf8();
  const QByteArray caFile = server.caFile.toUtf8();
  std::unique_ptr<curl_slist, ListDeleter> rcpt;
  for (const QString& to : recipients) {
    CheckHeaderText(to);
    rcpt.reset(curl_slist_append(rcpt.release(), ('<' + to.toUtf8() + '>').constData()));
  }
  Upload upload{&data};
  QString reply;
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (startTls) curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!caFile.isEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.constData());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!user.isEmpty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());
  }
  curl_easy_setopt(e, CURLOPT_MAIL_FROM, fromBytes.constData());
  curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
  curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(e, CURLOPT_READDATA, &upload);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, KeepReply);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &reply);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A server that trickles a byte now and then would otherwise hold the run
  // for ever.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(server.timeOut));
  Pace pace;
  pace.clock.start();
  pace.window.Start(0, qint64(std::max(server.timeOut, 1)) * 1000, server.minimumRate);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, CheckPace);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &pace);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  curl_multi_add_handle(multi.get(), e);
  CURLcode result = CURLE_OK;
  int running = 1;
  while (running > 0) {
    const CURLMcode m = curl_multi_perform(multi.get(), &running);
    if (m != CURLM_OK) Fail(QString::fromUtf8(curl_multi_strerror(m)), reply);
    if (running > 0) {
      curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
      if (pump) pump();
    }
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  curl_multi_remove_handle(multi.get(), e);
  if (pace.tooSlow) {
    Fail(QStringLiteral("Timed out: less than %1 bytes a second moved over %2 seconds")
             .arg(server.minimumRate)
             .arg(server.timeOut),
         reply);
  }
  if (result != CURLE_OK) {
    Fail(errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result)), reply);
  }
}

}  // namespace platform::mail
