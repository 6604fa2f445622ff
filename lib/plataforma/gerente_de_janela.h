#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

// How the main window looks when it first shows.
struct OpcoesDeJanela {
    bool barraDeTitulo = true; // the desktop's normal title bar with its buttons
    QSize tamanho{1280, 840};
    bool centralizada = true; // within the primary screen's available area
    QSize minimo{960, 640};
    QColor fundo = QColor::fromRgba(0xFF06070B);
    QString titulo = QStringLiteral("Tolvendo");
};

// The app library's hold on the program's main window: the launcher implements it over its
// window; the start-up and the exit take it as this interface, so a test can give one that
// never answers.
class GerenteDeJanela : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The operation's name, as the start-up's log line names a stuck wait.
    static constexpr const char* nomeDaEspera = "esperarProntaParaMostrar";

    virtual QCoro::Task<> iniciar() = 0;
    // Applies `opcoes` to the hidden window and completes once it can be shown; `aoFicarPronta`
    // then runs (not awaited by this call).
    virtual QCoro::Task<> esperarProntaParaMostrar(OpcoesDeJanela opcoes,
                                                   std::function<void()> aoFicarPronta) = 0;
    virtual QCoro::Task<> mostrar() = 0;
    // Raises and activates; the desktop may refuse the focus, which is not an error.
    virtual QCoro::Task<> focar() = 0;
    // While set, the close button leaves the window in place and only emits fecharPedido.
    virtual QCoro::Task<> impedirFechar(bool impedir) = 0;
    // Removes the window; the program goes on.
    virtual QCoro::Task<> destruir() = 0;

signals:
    // The person asked to close the window (once per request).
    void fecharPedido();
};
