// Preloaded into a Qt program by the benchmark (LD_PRELOAD): when the program's first window is
// exposed, prints "SONDA-JANELA <ns>" (the system's monotonic clock) and ends the process at
// once. The benchmark compares that instant with the one at which it started the program.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

class SondaDeJanela : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() == QEvent::Expose) {
            const auto* janela = qobject_cast<QWindow*>(alvo);
            if (janela && janela->isExposed()) {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("SONDA-JANELA %lld\n",
                            static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
                std::fflush(stdout);
                ::_exit(0);
            }
        }
        return false;
    }
};

void instalarSonda() {
    QCoreApplication::instance()->installEventFilter(
        new SondaDeJanela(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(instalarSonda)
