#pragma once

#include "nucleo/cores.h"
#include "nucleo/modelos.h"
#include "nucleo/modo_agente.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class ErroApi;

namespace Plataforma {
class PreferenciasDoDesktop;
}

enum class EstadoSessao { conferindo, fora, dentro };
enum class ModoEntrada { sessao, chave };

// The values' names, as the start-up's status line and analytics write them ("conferindo").
QString nomeDoEstado(EstadoSessao estado);
QString nomeDoModo(ModoEntrada modo);

// The person's session and the app-wide choices: whether someone is signed in, with which
// account and usage, how (account session or access key), whether this machine is paired,
// the appearance, the agent and permission modes. The UI language is T::idioma, which the
// session sets. One change signal; every operation emits it once, at the end of its step.
//
// Failures: service errors (ErroApi) of a refresh become `semRede`; `iniciar`, `recarregar`
// and `atualizarSaldo` raise only other failures. The sign-ins, the resets and `trocarIdioma`
// raise what their service calls raise; the settings writers raise the store's failures;
// `repararPareamento`, `sair` and `marcarFora` raise nothing.
class SessaoApp : public QObject {
    Q_OBJECT
public:
    // Periods of the session's own timers.
    struct Periodos {
        // The usage refresh while signed in.
        std::chrono::milliseconds saldo{std::chrono::seconds(120)};
        // The pauses of the refresh retried by itself after an offline start: the first,
        // then doubled up to the last.
        std::chrono::milliseconds primeiraTentativa{std::chrono::seconds(5)};
        std::chrono::milliseconds maiorTentativa{std::chrono::seconds(60)};
    };

    // The application's session, made on first use and never destroyed; it follows the
    // desktop's colour scheme through Plataforma::PreferenciasDoDesktop::eu().
    static SessaoApp& eu();

    // A session of its own (tests) that follows `desktop` for the appearance "sistema".
    explicit SessaoApp(Plataforma::PreferenciasDoDesktop& desktop, QObject* pai = nullptr);
    ~SessaoApp() override;

    EstadoSessao estado() const { return m_estado; }
    const std::optional<Conta>& conta() const { return m_conta; }
    const std::optional<Uso>& uso() const { return m_uso; }
    Aparencia aparencia() const { return m_aparencia; }
    ModoPermissao permissoes() const { return m_permissoes; }
    ModoDoAgente modoDoAgente() const { return m_modoDoAgente; }
    // The last account or usage refresh failed with a service error.
    bool semRede() const { return m_semRede; }
    // The text key of the words shown for it: "erro_rede", or "erro_grande_demais" when
    // that refresh's answer was larger than the app takes.
    QString chaveDoSemRede() const;
    // This machine holds a service key (the vault entry "chave_proxy").
    bool pareado() const { return m_pareado; }
    ModoEntrada modoEntrada() const { return m_modoEntrada; }
    // Whether the usage refresh timer runs.
    bool relogioLigado() const { return m_relogio.isActive(); }

    const Periodos& periodos() const { return m_periodos; }
    // Takes effect from the next start of each timer.
    void definirPeriodos(const Periodos& periodos) { m_periodos = periodos; }

    // Once, before the first screen: settings, cached remote configuration, appearance (in
    // force at once), language, agent modes, stored tokens, pairing, the configuration fetch (not
    // awaited; notifies when it ends), then fora without credentials or a refresh. When that
    // refresh leaves the state conferindo (the service out of reach before any account is known),
    // the refresh is retried by itself after a growing pause while the state stays so.
    QCoro::Task<> iniciar();
    // Account and usage from the service: by access key in mode chave, else by session.
    QCoro::Task<> recarregar();
    QCoro::Task<> entrar(QString email, QString senha);
    QCoro::Task<> entrarPeloNavegador(bool google);
    // Trimmed; the prefix of an access key and 20 characters at least, else ErroApi "campo"
    // (field "chave") before any request. A key the service rejects is forgotten again.
    QCoro::Task<> entrarComChave(QString chave);
    // Pairs this machine again; whether it is paired afterwards.
    QCoro::Task<bool> repararPareamento();
    QCoro::Task<> sair();
    // The session was lost (the 401 hook): signed out, the pairing kept.
    void marcarFora();
    // Start-up's way in after a failed start with a session token held: dentro, no account.
    void entrarSemConta();
    QCoro::Task<> atualizarSaldo();
    QCoro::Task<> zerar5h();
    QCoro::Task<> zerarSemana();
    // "pt", "en" or "es"; anything else changes nothing. The account follows only when
    // signed in with a session token.
    QCoro::Task<> trocarIdioma(QString idioma);
    QCoro::Task<> trocarAparencia(Aparencia aparencia);
    // Each keeps the agent mode and the permission mode in step.
    QCoro::Task<> trocarPermissoes(ModoPermissao permissao);
    QCoro::Task<> trocarModoDoAgente(ModoDoAgente modo);

    // The stored appearance, read now (opening the settings store when needed), with one
    // notification when it gives another palette. The root view asks before the first window
    // shows, so that the window never opens in the dark palette over a stored "claro" while the
    // start waits for the vault or the service; `iniciar` reads it again at its own step.
    void lerAparencia();
    // The palette of the appearance; for "sistema", of the desktop's colour scheme.
    const Cores& cores() const;
    // "Plano Pro", "Plano Pro Max", the trial or free-tier label..., in T::idioma.
    QString rotuloDoPlano() const;

signals:
    void mudou();

private:
    QCoro::Task<> _parear();
    QCoro::Task<> _zerar(QCoro::Task<Uso> pedido);
    // The outcome of a refresh: none after a success, else its service error.
    void _lembrarFalha(const ErroApi* falha);
    void _ligarRelogio();
    void _pararTudo();
    void _agendarTentativa();
    QCoro::Task<> _tentarDeNovo();
    void _lerIdioma();
    static QString _idiomaDoSistema();

    EstadoSessao m_estado = EstadoSessao::conferindo;
    std::optional<Conta> m_conta;
    std::optional<Uso> m_uso;
    Aparencia m_aparencia = Aparencia::escuro;
    ModoPermissao m_permissoes = ModoPermissao::perguntar;
    ModoDoAgente m_modoDoAgente = ModoDoAgente::perguntar;
    bool m_semRede = false;
    bool m_grandeDemais = false;
    QTimer m_relogio;
    bool m_pareado = false;
    ModoEntrada m_modoEntrada = ModoEntrada::sessao;

    Plataforma::PreferenciasDoDesktop& m_desktop;
    Periodos m_periodos;
    // The offline start's retry and its next pause.
    QTimer m_novaTentativa;
    std::chrono::milliseconds m_pausa{0};
    // Changes with every sign-out: an answer to a call made before it changes nothing.
    quint64 m_vez = 0;
};
