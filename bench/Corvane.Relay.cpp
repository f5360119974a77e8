/*
 * A loopback TCP relay run on one thread: each accepted client gets its own connection to the
 * target port, and a poll loop watches the listener, a wake pipe and both sockets of every link.
 * Bytes read from one side become chunks queued for the other with a due time (the delay, plus the
 * wait for bandwidth when one is set), and each chunk is written only once it is due. Turns are
 * counted when the client sends again after the server has answered. Stop writes to the wake pipe
 * so that a waiting poll returns, then joins the thread.
 */
#include "Corvane.Relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Corvane {

namespace {

using TClock = std::chrono::steady_clock;

// The bytes of one read, held back until Due; Sent counts what a partial write has already passed
// on, so the next write resumes there.
struct TChunk {
  TClock::time_point Due;
  std::vector<char> Bytes;
  std::size_t Sent = 0;
};

// One side's socket and what waits to be written to it.
struct TEnd {
  int Fd = -1;
  std::deque<TChunk> Pending;
  bool ReadClosed = false;
  TClock::time_point Free;  // when the way to this end has passed on what it carries
};

// One accepted client paired with its own connection to the target; Broken is set on a write
// error, and the link is then dropped.
struct TLink {
  TEnd Client;
  TEnd Server;
  bool ServerSpokeLast = true;  // so that the client's first request counts as a turn
  bool Broken = false;
};

// Non-blocking so that one idle socket cannot stall the single thread; TCP_NODELAY keeps small
// requests from being held back, which would add delay beyond the configured one.
void NonBlocking(int aFd) {
  fcntl(aFd, F_SETFL, fcntl(aFd, F_GETFL) | O_NONBLOCK);
  int LOne = 1;
  setsockopt(aFd, IPPROTO_TCP, TCP_NODELAY, &LOne, sizeof LOne);
}

// The connect blocks, and the socket turns non-blocking only after it succeeds; -1 tells the
// caller to close the client it accepted.
int ConnectTo(int aPort) {
  const int LFd = socket(AF_INET, SOCK_STREAM, 0);
  if (LFd < 0) return -1;
  sockaddr_in LAddr{};
  LAddr.sin_family = AF_INET;
  LAddr.sin_port = htons(std::uint16_t(aPort));
  LAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(LFd, reinterpret_cast<sockaddr*>(&LAddr), sizeof LAddr) != 0) {
    close(LFd);
    return -1;
  }
  NonBlocking(LFd);
  return LFd;
}

// Reads what aFrom has and queues it for aTo after the delay (and, with a bandwidth, after
// the bytes before it have passed); false at end of stream or error.
bool Pump(TEnd& aFrom, TEnd& aTo, int aDelayMs, std::int64_t aBytesPerSecond, std::atomic<std::int64_t>& aBytes) {
  char LBuffer[65536];
  for (;;) {
    const ssize_t LRead = read(aFrom.Fd, LBuffer, sizeof LBuffer);
    if (LRead > 0) {
      aBytes += LRead;
      TClock::time_point LSent = TClock::now();
      if (aBytesPerSecond > 0) {
        // Bandwidth as a queue: each read starts after the previous one has passed, never before
        // now. For example, 1000 bytes at 125000 bytes a second (1000 kbit/s) add 8000
        // microseconds.
        aTo.Free = std::max(aTo.Free, LSent) + std::chrono::microseconds(LRead * 1000000 / aBytesPerSecond);
        LSent = aTo.Free;
      }
      aTo.Pending.push_back({LSent + std::chrono::milliseconds(aDelayMs), std::vector<char>(LBuffer, LBuffer + LRead), 0});
      continue;
    }
    // EAGAIN means drained but still open; a read of 0 (end of stream) or any other error returns
    // false.
    if (LRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (LRead < 0 && errno == EINTR) continue;
    return false;
  }
}

// Writes the chunks of aEnd that are due; false on a write error.
bool Flush(TEnd& aEnd, TClock::time_point aNow) {
  while (!aEnd.Pending.empty() && aEnd.Pending.front().Due <= aNow) {
    TChunk& LChunk = aEnd.Pending.front();
    const ssize_t LWritten = write(aEnd.Fd, LChunk.Bytes.data() + LChunk.Sent, LChunk.Bytes.size() - LChunk.Sent);
    // EAGAIN or EINTR leaves the chunk at the front for a later round; any other error breaks the
    // link.
    if (LWritten < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    LChunk.Sent += std::size_t(LWritten);
    // The socket buffer is full: the rest of this chunk waits for the next POLLOUT.
    if (LChunk.Sent < LChunk.Bytes.size()) return true;
    aEnd.Pending.pop_front();
  }
  return true;
}

}  // namespace

TDelayRelay::TDelayRelay(int aDelayMs, int aTargetPort, std::int64_t aBytesPerSecond)
    : FDelayMs(aDelayMs), FTargetPort(aTargetPort), FBytesPerSecond(aBytesPerSecond) {}

TDelayRelay::~TDelayRelay() { Stop(); }

int TDelayRelay::Start(int aPort) {
  FListen = socket(AF_INET, SOCK_STREAM, 0);
  if (FListen < 0) throw std::runtime_error("relay: socket failed");
  int LOne = 1;
  setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &LOne, sizeof LOne);
  sockaddr_in LAddr{};
  LAddr.sin_family = AF_INET;
  LAddr.sin_port = htons(std::uint16_t(aPort));
  LAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(FListen, reinterpret_cast<sockaddr*>(&LAddr), sizeof LAddr) != 0 || listen(FListen, 16) != 0) {
    close(FListen);
    FListen = -1;
    throw std::runtime_error("relay: cannot listen on port " + std::to_string(aPort));
  }
  // Reads back the port the system chose when aPort is 0.
  socklen_t LLength = sizeof LAddr;
  getsockname(FListen, reinterpret_cast<sockaddr*>(&LAddr), &LLength);
  NonBlocking(FListen);
  if (pipe(FWake) != 0) throw std::runtime_error("relay: pipe failed");
  FStop = false;
  FThread = std::thread([this] { Run(); });
  return ntohs(LAddr.sin_port);
}

void TDelayRelay::Stop() noexcept {
  // Does nothing when Start was never called or Stop already ran, which lets the destructor call
  // it.
  if (!FThread.joinable()) return;
  FStop = true;
  const char LByte = 0;
  [[maybe_unused]] const ssize_t LIgnored = write(FWake[1], &LByte, 1);
  FThread.join();
  close(FWake[0]);
  close(FWake[1]);
  close(FListen);
  FListen = -1;
}

void TDelayRelay::Run() noexcept {
  std::vector<std::unique_ptr<TLink>> LLinks;
  while (!FStop) {
    // Slot 0 is the listener and slot 1 the wake pipe; after them come two slots per link, client
    // then server, in LLinks order, which the loop below relies on.
    std::vector<pollfd> LPoll{{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    auto LTimeout = std::chrono::milliseconds(1000);
    const TClock::time_point LNow = TClock::now();
    for (const auto& LLink : LLinks) {
      for (const TEnd* LEnd : {&LLink->Client, &LLink->Server}) {
        short LEvents = LEnd->ReadClosed ? 0 : POLLIN;
        if (!LEnd->Pending.empty()) {
          const auto LWait = std::chrono::duration_cast<std::chrono::milliseconds>(LEnd->Pending.front().Due - LNow);
          // A due chunk asks for POLLOUT; a later one shortens the wait instead. The +1 in the
          // poll call makes up for milliseconds lost to truncation, so poll does not wake just
          // before a chunk is due.
          if (LWait.count() <= 0) LEvents |= POLLOUT;
          else LTimeout = std::min(LTimeout, LWait);
        }
        LPoll.push_back({LEnd->Fd, LEvents, 0});
      }
    }
    if (poll(LPoll.data(), LPoll.size(), int(LTimeout.count()) + 1) < 0 && errno != EINTR) break;
    if (LPoll[0].revents & POLLIN) {
      const int LClient = accept(FListen, nullptr, nullptr);
      if (LClient >= 0) {
        const int LServer = ConnectTo(FTargetPort);
        if (LServer < 0) {
          close(LClient);
        } else {
          NonBlocking(LClient);
          auto LLink = std::make_unique<TLink>();
          LLink->Client.Fd = LClient;
          LLink->Server.Fd = LServer;
          LLinks.push_back(std::move(LLink));
          ++FConnections;
        }
      }
    }
    std::size_t LIndex = 2;
    const std::size_t LPolled = LPoll.size();
    // A link accepted in this round has no poll slots yet; the LIndex bound keeps the loop from
    // reaching it.
    for (std::size_t I = 0; I < LLinks.size() && LIndex < LPolled; ++I, LIndex += 2) {
      TLink& LLink = *LLinks[I];
      // POLLHUP and POLLERR also go to Pump, whose read then returns end of stream or the error
      // and marks the side closed.
      if (LPoll[LIndex].revents & (POLLIN | POLLHUP | POLLERR)) {
        const std::size_t LBefore = LLink.Server.Pending.size();
        if (!Pump(LLink.Client, LLink.Server, FDelayMs, FBytesPerSecond, FToServer)) LLink.Client.ReadClosed = true;
        if (LLink.Server.Pending.size() > LBefore) {
          // With the server last to speak, or at the start, new client data is a turn: request,
          // answer, request counts 2.
          if (LLink.ServerSpokeLast) ++FTurns;
          LLink.ServerSpokeLast = false;
        }
      }
      if (LPoll[LIndex + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const std::size_t LBefore = LLink.Client.Pending.size();
        if (!Pump(LLink.Server, LLink.Client, FDelayMs, FBytesPerSecond, FToClient)) LLink.Server.ReadClosed = true;
        if (LLink.Client.Pending.size() > LBefore) LLink.ServerSpokeLast = true;
      }
      const TClock::time_point LAfter = TClock::now();
      // Flushed with a fresh time after pumping, so data with no delay goes out in the same round.
      if (!Flush(LLink.Server, LAfter) || !Flush(LLink.Client, LAfter)) LLink.Broken = true;
    }
    // A link ends once one side has closed and what it said has been passed on.
    std::erase_if(LLinks, [](const std::unique_ptr<TLink>& aLink) {
      const bool LDone = aLink->Broken || (aLink->Client.ReadClosed && aLink->Server.Pending.empty()) ||
                         (aLink->Server.ReadClosed && aLink->Client.Pending.empty());
      if (LDone) {
        close(aLink->Client.Fd);
        close(aLink->Server.Fd);
      }
      return LDone;
    });
  }
  for (const auto& LLink : LLinks) {
    close(LLink->Client.Fd);
    close(LLink->Server.Fd);
  }
}

}  // namespace Corvane
