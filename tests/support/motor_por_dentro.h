#pragma once

#include "agente/motor.h"

#include <QCoroTask>

#include <optional>

// The engine's trail lines that begin with `inicio`, oldest first.
inline QStringList linhasCom(const Motor& motor, const QString& inicio) {
    QStringList r;
    for (const QString& l : motor.trilha())
        if (l.startsWith(inicio))
            r << l;
    return r;
}

inline bool temLinha(const Motor& motor, const QString& inicio) {
    return !linhasCom(motor, inicio).isEmpty();
}

// The engine's own turn steps, for tests of the pieces the turn driver builds on: the driver
// starts and ends each turn's cancel signal and races its waits against it, records the last
// turn, and checks praise, subject and memory before a turn.
class MotorPorDentro {
public:
    explicit MotorPorDentro(Motor& motor) : m_motor(motor) {}

    // What a turn's start and end do to the cancel flag and signal.
    void comecarTurno() { m_motor._armarCancelamento(); }
    void terminarTurno() { m_motor._desarmarCancelamento(); }

    template <class T> QCoro::Task<std::optional<T>> ouParar(QCoro::Task<T> futuro) {
        return m_motor._ouParar(std::move(futuro));
    }

    // What the turn driver records at a turn's end and runs before the next one.
    void definirUltimoTurno(const UltimoTurno& ultimo) { m_motor.m_ultimoTurno = ultimo; }
    std::optional<QString> elogioDoPedido(const QString& pedido) {
        return m_motor._elogioDoPedido(pedido);
    }
    QCoro::Task<> talvezAssuntoNovo(QString pedido) {
        return m_motor._talvezAssuntoNovo(std::move(pedido));
    }
    QCoro::Task<> migrarMemoria() { return m_motor._migrarMemoria(); }

    // Quality: what the gate and the turn driver set, and the engine's npm runs and scope.
    void definirAprovado(bool aprovado) { m_motor.m_aprovado = aprovado; }
    void definirRetratoDaFonte(std::optional<ControleDeQualidade::Retrato> retrato) {
        m_motor.m_retratoDaFonte = std::move(retrato);
    }
    QCoro::Task<ResultadoDoNpm> rodarNpm(QString npm, QStringList argumentos, QString rotulo,
                                         std::chrono::milliseconds limite) {
        return m_motor._rodarNpm(std::move(npm), std::move(argumentos), std::move(rotulo), limite);
    }
    std::optional<EscopoLeve> escopo() const { return m_motor._escopo(); }
    // The quality gate, its fix prompt and the approval record.
    QCoro::Task<> conferirQualidade(QString pedido, QString esforco, QString nivel) {
        return m_motor._conferirQualidade(std::move(pedido), std::move(esforco), std::move(nivel));
    }
    QCoro::Task<> corrigir(QString modelo, QString texto) {
        return m_motor._corrigir(std::move(modelo), std::move(texto));
    }
    QString arquivoQualidade() const { return m_motor._arquivoQualidade(); }
    bool lerBaseAprovada() const { return m_motor._lerBaseAprovada(); }
    void guardarBaseAprovada(bool aprovado) { m_motor._guardarBaseAprovada(aprovado); }
    bool mexeuNoCodigo() const { return m_motor._mexeuNoCodigo(); }

    // The second check of a round: the tester's side session, vitest, the clicker; and the
    // ladder's operations bound to them.
    QCoro::Task<> rodarTestador(QString modelo, QString texto) {
        return m_motor._rodarTestador(std::move(modelo), std::move(texto));
    }
    QCoro::Task<ResultadoTestes> rodarTestes() { return m_motor._rodarTestes(); }
    QCoro::Task<ResultadoTestes> clicarNoNavegador() { return m_motor._clicarNoNavegador(); }
    // Steps and log lines go into the given lists.
    OperacoesQualidade operacoesDeTeste(QStringList& passos, QStringList& logs) {
        OperacoesQualidade ops;
        Motor* motor = &m_motor;
        ops.testador = [motor](QString modelo, QString texto) {
            return motor->_rodarTestador(std::move(modelo), std::move(texto));
        };
        ops.testes = [motor] { return motor->_rodarTestes(); };
        ops.clicar = [motor] { return motor->_clicarNoNavegador(); };
        ops.passo = [&passos](QString p) { passos << p; };
        ops.log = [&logs](QString l) { logs << l; };
        ops.parado = [motor] { return motor->cancelado(); };
        return ops;
    }

    // The app's icon, cover and description; a build turn forgets the description at its start.
    QCoro::Task<> fazerIcone(QString pedido) {
        return m_motor._fazerIconeEInjectarCabeca(std::move(pedido));
    }
    QCoro::Task<> fazerCapa(QString pedido) { return m_motor._fazerCapa(std::move(pedido)); }
    QCoro::Task<std::optional<QMap<QString, QString>>> descreverApp(QString pedido) {
        return m_motor._descreverApp(std::move(pedido));
    }
    QCoro::Task<std::optional<QString>> rodarImagemCli(QStringList argumentos, QString rotulo) {
        return m_motor._rodarImagemCli(std::move(argumentos), std::move(rotulo));
    }
    ProjetoLocal projetoAtual() const { return m_motor._projetoAtual(); }
    void esquecerDescricaoDoApp() { m_motor.m_descricaoDoApp.reset(); }

    // The skill harvest and the memory notes after a build turn.
    QCoro::Task<> colherSkill(QString nivel, bool semAtrito, QStringList etiquetas,
                              std::optional<QString> elogio) {
        return m_motor._colherSkill(std::move(nivel), semAtrito, std::move(etiquetas),
                                    std::move(elogio));
    }
    QString modeloCurto(const QString& nivel) const { return m_motor._modeloCurto(nivel); }
    QCoro::Task<> atualizarNotas(QString nivel) {
        return m_motor._atualizarNotas(std::move(nivel));
    }

private:
    Motor& m_motor;
};
