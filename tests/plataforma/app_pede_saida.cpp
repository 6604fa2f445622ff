// A stand-in program for the exit request's test. With "ouvinte", a listener prints
// "ouvinte <n>" each time it is called and answers once the file SOLTA exists; with "sem", no
// listener. Prints "pronto" once it listens and "fim <code>" when the event loop ends.
//
//     app_pede_saida ouvinte SOLTA | app_pede_saida sem
#include "plataforma/pedido_de_saida.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

void dizer(const QByteArray& linha) {
    std::fputs((linha + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool comOuvinte = argc > 1 && qstrcmp(argv[1], "ouvinte") == 0;
    const QString solta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    PedidoDeSaida pedido;
    int chamadas = 0;
    if (comOuvinte)
        pedido.definirOuvinte([&]() -> QCoro::Task<> {
            dizer("ouvinte " + QByteArray::number(++chamadas));
            // Polled on the loop: the answer waits for the test's word.
            while (!QFile::exists(solta))
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        });
    dizer("pronto");
    const int codigo = QCoreApplication::exec();
    dizer("fim " + QByteArray::number(codigo));
    return codigo;
}
