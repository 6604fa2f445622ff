// The stores screen's pictures: the tiles kept and missing, the warning, a row of each kind
// (a package with its bundle, a package alone, "Como site", "—"), and the empty state. Its
// projects and credentials live in a folder of their own, never the person's.
#include "quadros.h"

#include "base/relogio.h"
#include "dados/projetos.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/lojas/lojas.h"

#include <QDir>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Made on the first picture that needs it and kept to the end of the run.
AmbienteTeste& ambiente() {
    static auto* a = new AmbienteTeste;
    return *a;
}

void esquecerTudo() {
    for (const ProjetoLocalPtr& p : Projetos::eu().lista())
        aguardar(Projetos::eu().esquecer(p));
}

void prepararProjetos() {
    ambiente();
    if (Projetos::eu().lista().size() == 4)
        return;
    esquecerTudo();
    const QString raiz = QDir::homePath() + u"/projetos/"_s;
    const QString padaria = raiz + u"padaria"_s;
    escreverArquivo(padaria + u"/pubspec.yaml"_s, "name: padaria\n");
    escreverArquivo(padaria + u"/android/app/build.gradle.kts"_s,
                    "defaultConfig { applicationId = \"com.padariadoze.pedidos\" }\n");
    escreverArquivo(padaria + u"/build/app/outputs/bundle/release/app-release.aab"_s, "PK");
    const QString jogo = raiz + u"jogo"_s;
    escreverArquivo(jogo + u"/pubspec.yaml"_s, "name: jogo\n");
    escreverArquivo(jogo + u"/android/app/build.gradle"_s, "applicationId 'com.ana.jogodavelha'\n");
    const QString site = raiz + u"portfolio"_s;
    escreverArquivo(site + u"/package.json"_s, "{}");
    const QString scripts = raiz + u"scripts"_s;
    QDir().mkpath(scripts);
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1'760'000'000));
    for (const auto& [nome, pasta] : {std::pair{u"Scripts de backup"_s, scripts},
                                      {u"Portfólio da Ana"_s, site},
                                      {u"Jogo da velha"_s, jogo},
                                      {u"Padaria do Zé — pedidos"_s, padaria}}) {
        Relogio::avancar(60'000);
        aguardar(Projetos::eu().adotar(nome, pasta));
    }
    Relogio::soltar();
}

void prepararCredenciais() {
    ambiente();
    aguardar(Cofre::gravar(u"play_service_account"_s, u"{\"type\":\"service_account\"}"_s));
    aguardar(Guardar::definirTexto(u"keystore_caminho"_s, u"/chaves/upload.jks"_s));
    aguardar(Cofre::apagar(u"asc_chave_p8"_s));
}

// The screen filling the window, once its read of the credentials has been applied.
std::function<void(QGridLayout*, const Cores&)> tela(bool comProjetos) {
    return [comProjetos](QGridLayout* g, const Cores&) {
        prepararCredenciais();
        if (comProjetos)
            prepararProjetos();
        else {
            ambiente();
            esquecerTudo();
        }
        g->addWidget(new TelaLojas, 0, 0);
    };
}

void esperarConferir(Tema* raiz) {
    TelaLojas* t = raiz->findChild<TelaLojas*>();
    esperarAte([t] { return t->conferencias() > 0; }, 10000);
    // The check's result rebuilds the screen, and its scroll area may then take a scroll bar and
    // lay its content out again at the narrower width: let both passes run, however slow the
    // machine (a busy one drew the picture between them, the texts cut).
    esperarAte([] { return false; }, 150);
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    q.append({.nome = u"tela_lojas"_s,
              .montar = tela(true),
              .depois = esperarConferir,
              .tamanho = {960, 640}});
    q.append({.nome = u"tela_lojas_grande"_s,
              .montar = tela(true),
              .depois = esperarConferir,
              .tamanho = {1920, 1080}});
    q.append({.nome = u"tela_lojas_vazia"_s,
              .montar = tela(false),
              .depois = esperarConferir,
              .tamanho = {960, 640}});
});

} // namespace
