#pragma once

#include "base/assincrono.h"

#include "agente/navegacao.h"
#include "ui/controles/tema.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class AvisoPorQuadro;
class GerenteDeJanela;
class HospedeDeAvisos;
class PedidoDeSaida;
class QStackedLayout;

// The opening view alone, as the root shows it while the session is conferindo; with
// `inicioFalhou` (or while the session has no network) it offers to retry or sign out.
QWidget* criarAbertura(bool inicioFalhou);

// The root view: the application's palette holder, the window's notice host, and by the
// session's state the opening view, the sign-in screen or the signed-in router inside the
// shell. At its creation it takes the window events (closing prevented), the updater's exit
// hook, the exit request, and the service's lost-session and usage-limit hooks. The three
// exit triggers run one clean-up (_limparAoSair), at most once; a trigger that arrives during
// it waits for it. Made once per run.
class AppTolvendo : public Tema {
    Q_OBJECT
public:
    struct Dados {
        QPointer<GerenteDeJanela> gerente;
        PedidoDeSaida* pedido = nullptr;
        // This run's owner file of process groups, read by the clean-up when it runs.
        std::function<std::optional<QString>()> arquivoDoApp{};
        // Whether the session's start failed: the opening view then offers to retry.
        bool inicioFalhou = false;
        std::chrono::milliseconds limiteDosSoltos{std::chrono::seconds(10)};
        // Ends the process with a code; QCoreApplication::exit when empty.
        std::function<void(int)> encerrar{};
        // The clean-up's first part, whose failure ends it early: every job closed, then every
        // process the machine layer started killed. Empty: Trabalhos and Maquina do it.
        std::function<QCoro::Task<>()> encerrarTrabalhos{};
    };

    explicit AppTolvendo(Dados dados, QWidget* pai = nullptr);
    ~AppTolvendo() override;

    QCoro::Task<> _limparAoSair();
    bool saindo() const { return m_saindo; }

    // What the root shows: "abrindo", "entrar" or "dentro"; and inside, the screen.
    QString vista() const;
    QWidget* telaAtual() const { return m_tela; }

signals:
    void limpou();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void _mostrarPorEstado();
    void _rotear();
    QWidget* _abrindo();
    QCoro::Task<> _aoFecharAJanela();
    QCoro::Task<> _aoSairDoAtualizador();
    void _encerrar(int codigo);

    Dados m_dados;
    QPointer<HospedeDeAvisos> m_avisos;
    QStackedLayout* m_pilha;
    QPointer<QWidget> m_vista;
    QString m_nomeDaVista;
    QPointer<QWidget> m_tela;
    QString m_chaveDaTela; // the route and the key of the screen shown
    AvisoPorQuadro* m_doRoteador;
    bool m_saindo = false;
    bool m_fechando = false; // a window close is being answered
    bool m_limpo = false;
    Completador<> m_limpeza; // done when the clean-up ends, however it ends
    std::optional<QCoro::Task<>> m_fechamento;
};
