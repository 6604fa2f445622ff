// A stand-in for the application that test_sobras kills mid-turn: it records its own process
// group as the launcher does, opens an engine on the scripted fake agent and sends a prompt
// that the agent never answers. Meanwhile the agent opens a terminal running `sleep 300` and
// another whose command daemonises a `sleep 300` (a session of its own, its parent gone), and
// runs through its shell, in a process group of its own as the real agent runs its shell tool,
// `sleep 300` and a command that daemonises one the same way. It prints "pronto" once the
// first terminal exists and then waits to be killed.
//
//     app_que_cai PASTA      (PASTA: the test's temporary folder; HOME and XDG already set)
#include "agente/acp/acp_cliente.h"
#include "agente/motor/motor.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "fakes/agente_falso.h"
#include "maquina/processos.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

using F = AgenteFalso;

void dizer(const QString& linha) {
    std::fputs(qPrintable(linha + u'\n'), stdout);
    std::fflush(stdout);
}

[[noreturn]] void desistir(const QString& motivo) {
    dizer(u"falhou: "_s + motivo);
    std::_Exit(1);
}

QJsonArray roteiro() {
    const QString sessao = u"ses_sobras"_s;
    return QJsonArray{
        F::espera({{"method"_L1, u"initialize"_s}}),
        F::responde({{"protocolVersion"_L1, 1}}),
        F::espera({{"method"_L1, u"session/new"_s}}),
        F::responde({{"sessionId"_L1, sessao}}),
        F::espera({{"method"_L1, u"session/prompt"_s}}),
        F::pede(u"t1"_s, u"terminal/create"_s,
                {{"sessionId"_L1, sessao},
                 {"command"_L1, u"sleep"_s},
                 {"args"_L1, QJsonArray{u"300"_s}}}),
        F::espera({{"id"_L1, u"t1"_s}, {"result"_L1, u"*"_s}}),
        F::pede(u"t2"_s, u"terminal/create"_s,
                {{"sessionId"_L1, sessao},
                 {"command"_L1, u"sh"_s},
                 {"args"_L1, QJsonArray{u"-c"_s, u"setsid -f sleep 300"_s}}}),
        F::espera({{"id"_L1, u"t2"_s}, {"result"_L1, u"*"_s}}),
        QJsonObject{{"comando"_L1, u"sleep 300"_s}},
        QJsonObject{{"comando"_L1, u"setsid -f sleep 300"_s}},
    };
}

// The engine's program look-up finds no node, so it takes "opencode": the fake agent.
QString programaDoAgente(const QString& pasta, const AgenteFalso& falso) {
    QStringList partes;
    for (const QString& a : QStringList{falso.programa()} + falso.argumentos())
        partes << u"'"_s + a + u"'"_s;
    const QString caminho = pasta + u"/agente.sh"_s;
    escreverArquivo(caminho, (u"#!/bin/sh\nexec "_s + partes.join(u' ') + u'\n').toUtf8(), true);
    return caminho;
}

QCoro::Task<> correr(QString pasta) {
    const QString suporte = pastaSuporteDoApp();
    if (!co_await Processos::anotarOApp(suporte))
        desistir(u"o app não lidera seu grupo de processos"_s);

    AgenteFalso falso(pasta, roteiro());
    const QString agente = programaDoAgente(pasta, falso);
    costuras().acharPrograma = [agente](QString nome) -> QCoro::Task<std::optional<QString>> {
        if (nome == u"opencode"_s)
            co_return agente;
        co_return std::nullopt;
    };
    costuras().instalarPonte = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
    co_await Guardar::iniciar();
    co_await Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s);

    const QString projeto = pasta + u"/projeto"_s;
    QDir().mkpath(projeto);
    // Never deleted: the process is killed while it works.
    auto* motor = new Motor(projeto, u"sobras"_s, u"pt"_s, false);
    co_await motor->abrir();
    if (motor->estado() != EstadoMotor::pronto)
        desistir(motor->trilha().join(u'\n'));

    QObject::connect(motor, &Motor::mudou, motor, [motor, dito = false]() mutable {
        if (!dito && !motor->base().terminais().terminais().isEmpty()) {
            dito = true;
            dizer(u"pronto"_s);
        }
    });
    const QJsonObject params{
        {"sessionId"_L1, *motor->sessao()},
        {"prompt"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, u"oi"_s}}}}};
    co_await motor->cliente()->chamar(u"session/prompt"_s, params);
    desistir(u"o turno acabou"_s);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        desistir(u"uso: app_que_cai PASTA"_s);
    rodarSolto(
        [](QString pasta) -> QCoro::Task<> {
            try {
                co_await correr(pasta);
            } catch (const std::exception& e) {
                desistir(textoDoErro(e));
            }
        }(QString::fromLocal8Bit(argv[1])),
        u"app_que_cai"_s);
    return app.exec();
}
