// A stand-in for the application that test_trabalhos_gravacao kills mid-turn: it opens a
// project job whose engine plays the scripted fake agent and sends a request; the agent writes
// part of a reply and then works until it is cancelled. It prints "projeto <id>", then
// "pronto" once the engine holds the partial reply, and waits to be killed.
//
//     trabalho_que_cai PASTA   (PASTA: a folder of the test's; HOME and XDG already set)
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "fakes/agente_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/trabalhos_teste.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

void dizerAoTeste(const QString& linha) {
    std::fputs(qPrintable(linha + u'\n'), stdout);
    std::fflush(stdout);
}

[[noreturn]] void desistirDoTurno(const QString& motivo) {
    dizerAoTeste(u"falhou: "_s + motivo);
    std::_Exit(1);
}

QCoro::Task<> correrOTurno(QString pasta) {
    using trabalhos_teste::turno;
    using F = AgenteFalso;
    // Short, so the test does not wait for the partial reply to reach the disk.
    costuras().intervaloDaGravacaoDoTurno = 100ms;
    // Never deleted: the process is killed while the agent plays it.
    auto* falso = new AgenteFalso(
        pasta,
        roteiro::mais(roteiro::ateAbrir(), turno({roteiro::pedaco(u"Metade do texto"_s),
                                                  F::espera({{"method"_L1, u"session/cancel"_s}})},
                                                 u"cancelled"_s)));
    QStringList partes;
    for (const QString& a : QStringList{falso->programa()} + falso->argumentos())
        partes << u"'"_s + a + u"'"_s;
    const QString agente = pasta + u"/agente.sh"_s;
    escreverArquivo(agente, (u"#!/bin/sh\nexec "_s + partes.join(u' ') + u'\n').toUtf8(), true);

    // What the engine's own start needs, as the tests' start gives it.
    costuras().acharPrograma = [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    costuras().instalarPonte = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
    const QString assets = pasta + u"/assets/"_s;
    escreverArquivo(assets + u"qualidade/testador.md"_s, "You write tests in testes/.\n");
    escreverArquivo(assets + u"skills/pipeline-de-app/SKILL.md"_s,
                    "---\nname: pipeline-de-app\ndescription: \"Builds apps\"\n---\n\nSteps.\n");
    costuras().raizDosAssets = assets;
    co_await Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s);
    co_await Guardar::iniciar();
    co_await Guardar::definirTexto(u"caminho_motor"_s, agente);

    co_await Projetos::eu().carregar();
    const QString pastaDoProjeto = pasta + u"/caiu"_s;
    QDir().mkpath(pastaDoProjeto);
    const ProjetoLocalPtr projeto = co_await Projetos::eu().adotar(u"caiu"_s, pastaDoProjeto);
    dizerAoTeste(u"projeto "_s + projeto->id);
    const TrabalhoPtr trabalho = Trabalhos::eu().de(projeto);
    Motor* motor = &trabalho->motor();
    QObject::connect(motor, &Motor::mudou, motor, [motor, dito = false]() mutable {
        if (!dito && motor->respostaAtual() == u"Metade do texto"_s) {
            dito = true;
            dizerAoTeste(u"pronto"_s);
        }
    });
    co_await trabalho->enviar(u"Faça o app de receitas"_s, u"auto"_s, u"auto"_s);
    desistirDoTurno(u"o turno acabou"_s);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        desistirDoTurno(u"uso: trabalho_que_cai PASTA"_s);
    rodarSolto(
        [](QString pasta) -> QCoro::Task<> {
            try {
                co_await correrOTurno(pasta);
            } catch (const std::exception& e) {
                desistirDoTurno(textoDoErro(e));
            }
        }(QString::fromLocal8Bit(argv[1])),
        u"trabalho_que_cai"_s);
    return app.exec();
}
