// corvane-relay DELAY_MS [PORT [TARGET_PORT [KBIT_S]]]
// A slow link on loopback for measuring: prints "port=N" once it listens, and on SIGINT or
// SIGTERM "round_trips=N connections=M bytes_to_client=B bytes_to_server=S" before it ends.
// With KBIT_S, each direction carries at most that many kilobits a second.
#include "Corvane.Relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: corvane-relay ATRASO_MS [PORTA [PORTA_DO_SERVIDOR [KBIT_S]]]\n");
    return 2;
  }
  sigset_t LSignals;
  sigemptyset(&LSignals);
  sigaddset(&LSignals, SIGINT);
  sigaddset(&LSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &LSignals, nullptr);  // the relay's thread inherits the mask
  try {
    Corvane::TDelayRelay LRelay(std::atoi(argv[1]), argc > 3 ? std::atoi(argv[3]) : 3050,
                                argc > 4 ? std::atoll(argv[4]) * 1000 / 8 : 0);
    const int LPort = LRelay.Start(argc > 2 ? std::atoi(argv[2]) : 0);
    std::printf("port=%d\n", LPort);
    std::fflush(stdout);
    int LSignal = 0;
    sigwait(&LSignals, &LSignal);
    LRelay.Stop();
    std::printf("round_trips=%lld connections=%lld bytes_to_client=%lld bytes_to_server=%lld\n",
                static_cast<long long>(LRelay.RoundTrips()), static_cast<long long>(LRelay.Connections()),
                static_cast<long long>(LRelay.BytesToClient()), static_cast<long long>(LRelay.BytesToServer()));
    return 0;
  } catch (const std::exception& aError) {
    std::fprintf(stderr, "corvane-relay: %s\n", aError.what());
    return 1;
  }
}
