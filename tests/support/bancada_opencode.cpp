/*
 * Brings up the bench in dependency order: the environment and offline agent first, then the fake
 * service, then the engine's start, and last the sign-in and project list, which talk to that
 * service. Each asynchronous step is awaited, so a constructed bench has finished them.
 */
#include "support/bancada_opencode.h"

#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "nucleo/sessao_app.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

QString BancadaOpencode::falta() {
    QString r = Componentes::faltaOAgente();
    if (r.isEmpty())
        r = Componentes::falta(u"node"_s, u"nodejs"_s);
    return r;
}

BancadaOpencode::BancadaOpencode() {
    OpencodeOffline::semSaidaParaFora(amb);
    OpencodeOffline::preparar(amb);
    servico.imitarServico();
    servico.usarComoServico();
    prepararPartidaNaCopia(amb, OpencodeOffline::programa());
    costuras().aoTrabalharDepoisDoPrompt = [](const QString&, const QString&, const QString&) {};
    modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));
    aguardar(SessaoApp::eu().entrar(servico.dados().email, servico.dados().senha));
    aguardar(Projetos::eu().carregar());
}

BancadaOpencode::~BancadaOpencode() {
    // Runs in the destructor body because the members, the fake service and the folders among
    // them, are destroyed only after it, while jobs may still be using them.
    aguardar(Trabalhos::eu().fecharTudo());
    aguardar(aguardarSoltos(20s));
}

ProjetoLocalPtr BancadaOpencode::adotar(const QString& nome, const QString& pasta) {
    QDir().mkpath(pasta);
    return aguardar(Projetos::eu().adotar(nome, pasta));
}
