/*
 * Acquire drops earlier holds, then tries suspend and the screen saver in turn, so a refusal of
 * the first does not stop the second. What was obtained stays in the descriptor and the cookie;
 * Release tests and resets each one, so it may run repeatedly, with either, both or neither held.
 */
#include "session_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

void CSessionInhibitor::Acquire(const char* why, CLogWriter* log) {
  Release();
  QDBusConnection system = QDBusConnection::systemBus();
  if (!system.isConnected()) {
    if (log) log->Log(1, "No system bus: suspend is not held off during the meeting");
  } else {
    QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          system);
    QDBusReply<QDBusUnixFileDescriptor> reply =
        logind.call("Inhibit", QString("sleep"), QString("confdesk"), QString::fromUtf8(why), QString("block"));
    if (reply.isValid() && reply.value().isValid()) {
      // The reply object closes its own descriptor when it goes, so a duplicate must keep the lock
      // open. Close-on-exec stops a program started later from inheriting the lock and holding it
      // past Release; the minimum of 3 stays clear of the standard streams.
      m_sleepFd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    } else if (log) {
      log->Log(1, "logind refused the sleep inhibitor: %s", reply.error().message().toUtf8().constData());
    }
  }
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) {
    if (log) log->Log(1, "No session bus: the screen saver is not held off during the meeting");
    return;
  }
  QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                       session);
  QDBusReply<uint> cookie = saver.call("Inhibit", QString("confdesk"), QString::fromUtf8(why));
  if (cookie.isValid()) m_screenSaverCookie = cookie.value();
  else if (log) log->Log(1, "The screen saver refused the inhibitor: %s", cookie.error().message().toUtf8().constData());
}

void CSessionInhibitor::Release() {
  if (m_sleepFd >= 0) {
    close(m_sleepFd);
    m_sleepFd = -1;
  }
  if (m_screenSaverCookie != 0) {
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", QDBusConnection::sessionBus());
    // Sent without waiting for an answer, so a slow screen saver service cannot stall Release or
    // the destructor.
    saver.call(QDBus::NoBlock, "UnInhibit", m_screenSaverCookie);
    m_screenSaverCookie = 0;
  }
}
