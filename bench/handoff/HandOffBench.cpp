// Speed of the hand-off between real starts of the program: one start handing its file to a
// running receiver, and a crowd of starts launched at the same moment.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "tests/support/InstalledSandbox.h"

namespace {

// Every start runs offscreen, with its own runtime folder and a sandboxed system root.
class Sandbox {
 public:
  Sandbox() {
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), RunFolder());
    env_.insert(QStringLiteral("FEXO_SYSROOT"), dir_.filePath(QStringLiteral("root")));
    QDir(dir_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(RunFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(dir_.path()).mkpath(QStringLiteral("root"));
    // The starts find this build installed, so they open the converter, not the setup wizard.
    fexo::test::RecordBuildInstalled(dir_.filePath(QStringLiteral("root")));
  }

  QString RunFolder() const { return dir_.filePath(QStringLiteral("run")); }

  std::unique_ptr<QProcess> Start(const QString& file) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    process->start(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo"), {file});
    return process;
  }

  // Starts a receiver and waits until its channel is up.
  std::unique_ptr<QProcess> StartReceiver() const {
    auto receiver = Start(QStringLiteral("/bench/receiver.png"));
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(RunFolder() + QStringLiteral("/tovFeXo_context")) &&
           !deadline.hasExpired()) {
      receiver->waitForFinished(5);
    }
    return receiver;
  }

 private:
  QTemporaryDir dir_;
  QProcessEnvironment env_;
};

bool EndedWell(QProcess& process) {
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// From a start with a file until it ended: it ends once the receiver confirmed the queued file.
void BM_HandOffToRunningReceiver(benchmark::State& state) {
  Sandbox sandbox;
  auto receiver = sandbox.StartReceiver();
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto sender = sandbox.Start(QStringLiteral("/bench/file%1.png").arg(n++));
    sender->waitForFinished(30000);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    if (!EndedWell(*sender)) state.SkipWithError("a start did not hand its file over");
  }
  receiver->kill();
  receiver->waitForFinished();
}
BENCHMARK(BM_HandOffToRunningReceiver)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Starts launched together until every one of them is queued: all end but the one receiver,
// which queued its own file as it began to listen. Argument 1: a receiver is already running.
void BM_SimultaneousStarts(benchmark::State& state) {
  constexpr int kStarts = 50;
  for (auto _ : state) {
    state.PauseTiming();
    Sandbox sandbox;
    std::unique_ptr<QProcess> receiver;
    if (state.range(0)) receiver = sandbox.StartReceiver();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> starts;
    starts.reserve(kStarts);
    for (int i = 0; i < kStarts; ++i)
      starts.push_back(sandbox.Start(QStringLiteral("/b/%1").arg(i)));
    const long stay = receiver ? 0 : 1;
    const auto running = [&starts] {
      return std::count_if(starts.begin(), starts.end(),
                           [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    QDeadlineTimer deadline(120000);
    while (running() > stay && !deadline.hasExpired()) {
      for (auto& process : starts) process->waitForFinished(1);
    }
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    long handedOver = 0;
    for (auto& process : starts) {
      handedOver += process->state() == QProcess::NotRunning && EndedWell(*process);
    }
    if (running() != stay || handedOver != kStarts - stay) {
      state.SkipWithError("not every start was queued by one receiver");
    }
    state.PauseTiming();
    starts.clear();  // kills the receiver among them, if any
    receiver.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SimultaneousStarts)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
