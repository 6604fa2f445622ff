/*
 * Prepares what an engine needs to start inside a test: hooks, small asset files, a key and the
 * program to launch. prepararPartida names that program in a setting, while prepararPartidaNaCopia
 * leaves the setting empty and answers the program search instead. programaDoAgenteFalso wraps the
 * fake agent in a script that can serve as that program. The adotarFalso pair takes a shorter way
 * and attaches a client of the fake to an engine that already exists.
 */
#include "support/partida_teste.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "fakes/agente_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

void prepararPartida(AmbienteTeste& amb, const QString& programa) {
    // The search finds nothing, so an agent installed on the machine cannot take the place of the
    // given program.
    costuras().acharPrograma = [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    // The real install writes under HOME.
    costuras().instalarPonte = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
    // Paths are appended directly to this folder, so it keeps its final slash.
    const QString assets = amb.raiz() + u"/assets/"_s;
    escreverArquivo(assets + u"qualidade/testador.md"_s, "You write tests in testes/.\n");
    escreverArquivo(assets + u"skills/pipeline-de-app/SKILL.md"_s,
                    "---\nname: pipeline-de-app\ndescription: \"Builds apps\"\n---\n\nSteps.\n");
    costuras().raizDosAssets = assets;
    aguardar(Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s));
    // The store is opened before the setting is written to it.
    aguardar(Guardar::iniciar());
    aguardar(Guardar::definirTexto(u"caminho_motor"_s, programa));
}

// Empty when node is not on the PATH.
QString nodeDoTeste() {
    return QStandardPaths::findExecutable(u"node"_s);
}

void prepararPartidaNaCopia(AmbienteTeste& amb, const QString& agente) {
    // Comes first, because it installs a search hook that finds nothing, which the one below
    // replaces.
    prepararPartida(amb, QString());
    // The asset root now points at the temporary folder, so the bundled motor.cjs has to be copied
    // there from the resources.
    escreverArquivo(amb.raiz() + u"/assets/motor/motor.cjs"_s,
                    lerArquivo(u":/assets/motor/motor.cjs"_s));
    costuras().acharPrograma = [agente](QString nome) -> QCoro::Task<std::optional<QString>> {
        if (nome == u"node"_s)
            co_return nodeDoTeste();
        if (nome == u"opencode"_s)
            co_return agente;
        co_return std::nullopt;
    };
}

QString programaDoAgenteFalso(const AmbienteTeste& amb, const AgenteFalso& falso) {
    QStringList partes;
    // Quotes keep a path with spaces in one piece: "/tmp/a b/x" becomes '/tmp/a b/x'. The parts
    // must not contain a single quote themselves.
    for (const QString& a : QStringList{falso.programa()} + falso.argumentos())
        partes << u"'"_s + a + u"'"_s;
    const QString script = amb.raiz() + u"/agente.sh"_s;
    // exec replaces the shell with the fake, so signals and the standard streams reach it
    // directly.
    escreverArquivo(script, (u"#!/bin/sh\nexec "_s + partes.join(u' ') + u"\n"_s).toUtf8(), true);
    return script;
}

namespace {

AcpCliente* clienteDoFalso(const AgenteFalso& falso, const QString& pasta) {
    return new AcpCliente(std::make_unique<TransporteDeProcesso>(falso.programa(),
                                                                 falso.argumentos(), pasta,
                                                                 QMap<QString, QString>()),
                          {});
}

} // namespace

// The engine adopts the client before it starts, so it is attached when the first messages arrive.
// Starting is awaited, so the script must answer the agent's start, and its messages must use
// session "ses_1".
AcpCliente* adotarFalso(Motor& motor, const AgenteFalso& falso, const QString& pasta) {
    AcpCliente* cliente = clienteDoFalso(falso, pasta);
    motor.adotar(cliente, u"ses_1"_s);
    aguardar(cliente->iniciar());
    return cliente;
}

// Same steps and order for the engine base; keep the two in line.
AcpCliente* adotarFalso(BaseDoMotor& motor, const AgenteFalso& falso, const QString& pasta) {
    AcpCliente* cliente = clienteDoFalso(falso, pasta);
    motor.adotar(cliente, u"ses_1"_s);
    aguardar(cliente->iniciar());
    return cliente;
}
