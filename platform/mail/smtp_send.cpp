#include "platform/mail/smtp_send.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/peer_progress.h"
#include "common/qm_error.h"
#include "common/rate_window.h"
#include "platform/mail/mail_message.h"

namespace platform::mail {
namespace {

// The window's events run at least this often while the exchange goes on.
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

// What the server's replies said: its last refusal (a 4xx or 5xx reply) for
// the error text, the farewell to QUIT that follows a failure saying
// nothing; and how far the message got, so that a connection the server
// ends while the message waits for its confirmation is named as such, not
// as libcurl's reading error.
struct Replies {
  QString refusal;
  bool messageTaken = false;  // the 354 to DATA came: the message went on
  bool confirmed = false;     // the reply to its end came
};

// Only what came in is looked at: the lines going out hold the log-in.
int KeepReply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_HEADER_IN) {
    auto* replies = static_cast<Replies*>(user);
    const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
    if (line.startsWith('4') || line.startsWith('5')) replies->refusal = line;
    if (replies->messageTaken) replies->confirmed = true;
    if (line.startsWith(QLatin1String("354"))) replies->messageTaken = true;
  }
  return 0;
}

// A failure while the reply to the message's end was awaited: the
// connection ended or broke.
bool EndedAwaitingConfirmation(CURLcode result, const Replies& replies) {
  const bool receiving = result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING ||
                         result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_SEND_ERROR;
  return receiving && replies.messageTaken && !replies.confirmed;
}

[[noreturn]] void Fail(const QString& text, const QString& reply) {
  QString description = text;
  if (!reply.isEmpty()) description += QStringLiteral(" (") + reply + ')';
  throw common::QmError(common::kMailSendFailed, description);
}

// The exchange runs on a thread of its own: libcurl waits for the server's
// reply to the message's end inside one call that runs nothing else (so a
// window would not paint) and that no progress callback ends before its
// own two minutes. This thread keeps the window's events running and
// judges the pace by the rule every transfer of the suite follows
// (common::RateWindow), counting what the server took and sent as the
// kernel saw it; when it is too slow, the sockets are shut, which ends any
// wait of libcurl's at once.
class Exchange {
 public:
  // The running total of the bytes the server took and sent, over every
  // socket of the exchange.
  qint64 Moved() {
    const std::lock_guard<std::mutex> lock(mutex_);
    qint64 total = closedBytes_;
    for (const auto& [fd, last] : open_) {
      const qint64 now = common::BytesMovedWithPeer(fd);
      total += now >= 0 ? now : last;
    }
    return total;
  }
  void Stop() {
    stopped_ = true;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [fd, last] : open_) ::shutdown(fd, SHUT_RDWR);
  }
  bool stopped() const { return stopped_; }

  static curl_socket_t Open(void* user, curlsocktype, struct curl_sockaddr* address) {
    auto* self = static_cast<Exchange*>(user);
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    const std::lock_guard<std::mutex> lock(self->mutex_);
    self->open_[fd] = 0;
    // A socket opened after the stop is shut at once.
    if (self->stopped_) ::shutdown(fd, SHUT_RDWR);
    return fd;
  }
  static int Close(void* user, curl_socket_t fd) {
    auto* self = static_cast<Exchange*>(user);
    const std::lock_guard<std::mutex> lock(self->mutex_);
    if (const auto found = self->open_.find(fd); found != self->open_.end()) {
      const qint64 last = common::BytesMovedWithPeer(fd);
      self->closedBytes_ += last >= 0 ? last : found->second;
      self->open_.erase(found);
    }
    return ::close(fd);
  }
  static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->stopped_ ? 1 : 0;
  }

 private:
  std::mutex mutex_;
  std::map<curl_socket_t, qint64> open_;
  qint64 closedBytes_ = 0;
  std::atomic<bool> stopped_{false};
};

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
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
  if (!easy) Fail(QStringLiteral("libcurl could not be initialised"), {});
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
  Replies replies;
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
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &replies);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A server that trickles a byte now and then would otherwise hold the run
  // for ever.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(server.timeOut));
  Exchange exchange;
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, Exchange::Open);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, Exchange::Close);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Exchange::Progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  CURLcode result = CURLE_OK;
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::thread worker([&] {
    const CURLcode outcome = curl_easy_perform(e);
    // The connection ends here too, its farewell included, not in the
    // window's thread.
    easy.reset();
    const std::lock_guard<std::mutex> lock(doneMutex);
    result = outcome;
    done = true;
    doneSignal.notify_all();
  });
  QElapsedTimer clock;
  clock.start();
  common::RateWindow window;
  window.Start(0, qint64(std::max(server.timeOut, 1)) * 1000, server.minimumRate);
  qint64 moved = 0;
  bool tooSlow = false;
  for (;;) {
    if (pump) pump();
    {
      std::unique_lock<std::mutex> lock(doneMutex);
      if (doneSignal.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds), [&] { return done; })) break;
    }
    const qint64 now = clock.elapsed();
    const qint64 total = exchange.Moved();
    window.Add(now, total - moved);
    moved = std::max(moved, total);
    if (!tooSlow && window.Failed(now)) {
      tooSlow = true;
      exchange.Stop();
    }
  }
  worker.join();
  if (tooSlow) {
    Fail(QStringLiteral("Timed out: less than %1 bytes a second moved over %2 seconds")
             .arg(server.minimumRate)
             .arg(server.timeOut),
         replies.refusal);
  }
  if (result != CURLE_OK && EndedAwaitingConfirmation(result, replies)) {
    Fail(QStringLiteral("The server closed the connection before confirming the message"), replies.refusal);
  }
  if (result != CURLE_OK) {
    Fail(errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result)), replies.refusal);
  }
}

}  // namespace platform::mail
