#pragma once
// A TCP relay on loopback that stands for a slow link between the program and the Firebird
// server: every piece of data waits a fixed delay in each direction, and the relay counts the
// request/response turns (each time the client speaks again after the server has answered).
// A turn is what a round trip costs over a VPN, whatever the machine; benchmarks time it and
// tests count it.
#include <atomic>
#include <cstdint>
#include <thread>

namespace Corvane {

class TDelayRelay {
public:
  // aDelayMs is added to each direction, so a round trip gains twice that. With
  // aBytesPerSecond, each direction also carries at most that many bytes a second.
  explicit TDelayRelay(int aDelayMs, int aTargetPort = 3050, std::int64_t aBytesPerSecond = 0);
  ~TDelayRelay();
  TDelayRelay(const TDelayRelay&) = delete;
  TDelayRelay& operator=(const TDelayRelay&) = delete;

  // Listens on 127.0.0.1 at aPort (0: a free one) and returns the port; throws std::runtime_error.
  int Start(int aPort = 0);
  void Stop() noexcept;

  std::int64_t RoundTrips() const { return FTurns.load(); }
  std::int64_t Connections() const { return FConnections.load(); }
  // Bytes passed on from the server to the client and back.
  std::int64_t BytesToClient() const { return FToClient.load(); }
  std::int64_t BytesToServer() const { return FToServer.load(); }
  void ResetCounts() {
    FTurns = 0;
    FConnections = 0;
    FToClient = 0;
    FToServer = 0;
  }

private:
  void Run() noexcept;

  int FDelayMs;
  int FTargetPort;
  std::int64_t FBytesPerSecond;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<std::int64_t> FTurns{0};
  std::atomic<std::int64_t> FConnections{0};
  std::atomic<std::int64_t> FToClient{0};
  std::atomic<std::int64_t> FToServer{0};
};

}  // namespace Corvane
