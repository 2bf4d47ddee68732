#pragma once

#include "app/features/shared/page_host.h"

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QCoreApplication;
class QSharedMemory;

namespace velkano::shell {

inline constexpr char SINGLE_INSTANCE_MEMORY_KEY[] = "Velkano_SingleInstance";
inline constexpr char ACTIVATION_CHANNEL_NAME[] = "Velkano_ActivationChannel";
inline constexpr char ACTIVATION_MESSAGE[] = "activate";

// The claim of the one running instance: a 1-byte named shared-memory segment and the local
// activation channel on which a second start asks the running one to come to the front.
//
// On Unix a segment outlives a process that crashed. A claim that finds the segment therefore
// first probes it: a segment that no live process holds is released and claimed afresh, so one
// crash never locks the program out. A successful claim also removes the claims of ended
// instances left elsewhere (under another temporary folder, since gone), which nothing else
// would ever remove.
//
// The channel accepts connections of the same user only. Thread rule: interface thread only.
class SingleInstance final : public QObject, public pages::InstanceClaim {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SingleInstance)

 public:
  explicit SingleInstance(QObject* parent, QString memory_key = QString::fromLatin1(SINGLE_INSTANCE_MEMORY_KEY),
                          QString channel_name = QString::fromLatin1(ACTIVATION_CHANNEL_NAME));
  ~SingleInstance() override;

  // True when this process now holds the claim (it is the first instance).
  bool claim() override;
  bool holds_claim() const override;

  // Removes a stale server of the channel's name and listens; a failure is ignored (false).
  bool listen() override;
  bool listening() const override;

  // Gives both up (the settings restart does, before it starts the new instance).
  void release() override;

  QSharedMemory* memory() const { return memory_.get(); }
  QLocalServer* server() const { return server_; }
  const QString& channel_name() const { return channel_name_; }

  // The instance the entry made for this application, if any.
  static SingleInstance* of(QCoreApplication* app);

  // A second start: at most 4 attempts to connect (350 ms each, 80 ms apart) and send
  // "activate". True when the message went out.
  static bool notify_running_instance(const QString& channel_name = QString::fromLatin1(ACTIVATION_CHANNEL_NAME));

 Q_SIGNALS:
  // Emitted on the loop turn after connections were taken; any connection is a request,
  // whatever it sent.
  void activation_requested();

 private:
  void receive_activation_request();
  bool try_create();

  QString memory_key_;
  QString channel_name_;
  std::unique_ptr<QSharedMemory> memory_;
  QPointer<QLocalServer> server_;
};

}  // namespace velkano::shell
