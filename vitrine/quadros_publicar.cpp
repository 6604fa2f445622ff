// The publish panel's pictures: unpublished, published, the Play card building, each card
// with an error, and the keystore password dialog.
#include "quadros.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/projeto/publicar.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/dialogo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pictures' own HOME, support folder and settings, and no keychain: nothing of the person
// running the gallery is read or written.
AmbienteTeste& ambienteDoPublicar() {
    static AmbienteTeste amb;
    static const bool reaberto = [] {
        // Opened again under the pictures' own configuration folder.
        Guardar::fechar();
        // No keychain here: a vault read that would wait for one gives up soon.
        costuras().limiteDoCofre = std::chrono::seconds(1);
        return true;
    }();
    Q_UNUSED(reaberto);
    return amb;
}

ProjetoLocalPtr projetoDoPublicar(const QString& id, TipoProjeto tipo = TipoProjeto::web) {
    auto p = std::make_shared<ProjetoLocal>();
    p->id = id;
    p->nome = u"Agenda da Clínica"_s;
    p->pasta = ambienteDoPublicar().raiz() + u"/"_s + id;
    p->tipo = tipo;
    QDir().mkpath(p->pasta);
    return p;
}

void tocarEm(QWidget* raiz, const QString& cartao, const QString& botao) {
    if (auto* c = raiz->findChild<QWidget*>(cartao))
        if (auto* b = c->findChild<Botao*>(botao); b && b->isEnabled())
            b->click();
}

bool temErro(QWidget* raiz, const QString& cartao) {
    auto* c = raiz->findChild<QWidget*>(cartao);
    return c && c->findChild<QWidget*>(u"erro"_s);
}

// The keystore setting, written only into the pictures' own settings file.
void guardarKeystore(bool guardado) {
    if (!Guardar::caminho().startsWith(ambienteDoPublicar().raiz()))
        return;
    const QString chave = u"keystore_caminho"_s;
    if (guardado)
        aguardar(Guardar::definirTexto(chave, ambienteDoPublicar().casa() +
                                                  u"/chaves/upload-keystore.jks"_s));
    else
        aguardar(Guardar::remover(chave));
}

// Until the detached tasks have ended or stay as they are for half a second: pictures of other
// screens may leave some at work for the whole run (a job waiting on its agent), so that their
// number never comes to zero, while the panel's own reads end within milliseconds.
void esperarOsSoltos() {
    QElapsedTimer total, parado;
    total.start();
    parado.start();
    int antes = soltosRodando();
    while (soltosRodando() > 0 && parado.elapsed() < 500 && total.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (soltosRodando() != antes) {
            antes = soltosRodando();
            parado.restart();
        }
    }
}

void porPainel(QGridLayout* g, ProjetoLocalPtr projeto) {
    // What an earlier picture started has ended.
    esperarOsSoltos();
    auto* painel = new PainelPublicar(std::move(projeto));
    // The picker answers at once with a keystore, so the password dialog opens.
    painel->escolherArquivo = [](QWidget*, QString,
                                 QStringList) -> QCoro::Task<std::optional<QString>> {
        co_return ambienteDoPublicar().casa() + u"/chaves/upload-keystore.jks"_s;
    };
    g->addWidget(painel, 0, 0);
}

// The cards have read the vault and the settings before their picture is taken.
void leituraFeita() {
    esperarOsSoltos();
}

// Until every widget under `raiz` keeps its place and size across a pass of the layouts: a
// card rebuilt as a build starts, and its output's lines, lay themselves out over a few posted
// requests (the scrolled page's layout, then the scroll area's), settled within a frame or so
// on screen; a picture taken after a single pass of events caught them halfway, 2-6 px cut.
void layoutAssentado(QWidget* raiz) {
    const auto geometrias = [raiz] {
        QList<QRect> r;
        for (const QWidget* w : raiz->findChildren<QWidget*>())
            r << QRect(w->mapTo(raiz, QPoint(0, 0)), w->size());
        return r;
    };
    // Three quiet passes in a row, each long enough for the output's once-a-frame redraw.
    QList<QRect> antes = geometrias();
    int quietas = 0;
    for (int i = 0; i < 60 && quietas < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> agora = geometrias();
        quietas = agora == antes ? quietas + 1 : 0;
        antes = std::move(agora);
    }
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    const auto semPublicar = [](QGridLayout* g, const Cores&) {
        guardarKeystore(false);
        porPainel(g, projetoDoPublicar(u"sem-publicar"_s));
    };
    const auto lido = [](Tema*) { leituraFeita(); };
    q.append({.nome = u"publicar"_s, .montar = semPublicar, .depois = lido, .tamanho = {960, 640}});
    q.append({.nome = u"publicar_grande"_s,
              .montar = semPublicar,
              .depois = lido,
              .tamanho = {1920, 1080}});

    q.append({.nome = u"publicar_no_ar"_s,
              .montar =
                  [](QGridLayout* g, const Cores&) {
                      guardarKeystore(true);
                      auto p = projetoDoPublicar(u"no-ar"_s);
                      p->subdominio = u"agenda-da-clinica"_s;
                      p->urlPublicada = u"https://agenda-da-clinica.apps.tolvendo.com"_s;
                      const QString pasta = p->pasta + u"/build/app/outputs/bundle/release"_s;
                      QDir().mkpath(pasta);
                      QFile(pasta + u"/app-release.aab"_s).open(QIODevice::WriteOnly);
                      porPainel(g, p);
                  },
              .depois = [](Tema* raiz) { leituraFeita(); },
              .tamanho = {960, 900}});

    q.append({.nome = u"publicar_compilando"_s,
              .montar =
                  [](QGridLayout* g, const Cores&) {
                      guardarKeystore(false);
                      auto p = projetoDoPublicar(u"compilando"_s);
                      QFile gradlew(p->pasta + u"/android/gradlew"_s);
                      QDir().mkpath(p->pasta + u"/android"_s);
                      gradlew.open(QIODevice::WriteOnly);
                      gradlew.write("#!/bin/sh\n"
                                    "echo '> Configure project :app'\n"
                                    "echo '> Task :app:preBuild UP-TO-DATE'\n"
                                    "echo '> Task :app:compileReleaseKotlin'\n"
                                    "echo '> Task :app:mergeReleaseResources'\n"
                                    "echo '> Task :app:packageReleaseBundle'\n"
                                    "echo '<img src=x> 87% EXECUTING [41s]'\n"
                                    "sleep 4\n");
                      gradlew.close();
                      gradlew.setPermissions(QFile::ReadOwner | QFile::WriteOwner |
                                             QFile::ExeOwner);
                      porPainel(g, p);
                      // The build stops with its picture, so the gallery leaves nothing behind.
                      QObject::connect(g->parentWidget(), &QObject::destroyed, [] {
                          for (const ProcessoVivoPtr& vivo : Maquina::eu().todos())
                              vivo->matar(true);
                      });
                  },
              .depois =
                  [](Tema* raiz) {
                      leituraFeita();
                      tocarEm(raiz, u"publicar_android"_s, u"pub_aab"_s);
                      esperarAte(
                          [raiz] {
                              auto* s = raiz->findChild<QWidget*>(u"saida_curta"_s);
                              auto* l = s ? s->findChild<QLabel*>(u"texto"_s) : nullptr;
                              return l && l->text().contains(u"EXECUTING"_s);
                          },
                          5000);
                      layoutAssentado(raiz);
                      raiz->findChild<QScrollArea*>()->ensureWidgetVisible(
                          raiz->findChild<QWidget*>(u"saida_curta"_s));
                      layoutAssentado(raiz);
                  },
              .tamanho = {960, 640}});

    q.append({.nome = u"publicar_erros"_s,
              .montar =
                  [](QGridLayout* g, const Cores&) {
                      guardarKeystore(false);
                      porPainel(g, projetoDoPublicar(u"erros"_s));
                  },
              .depois =
                  [](Tema* raiz) {
                      leituraFeita();
                      if (auto* campo = raiz->findChild<CampoTexto*>(u"pub_sub"_s))
                          campo->controle()->setText(u"ab"_s);
                      tocarEm(raiz, u"publicar_web"_s, u"pub_web_acao"_s);
                      tocarEm(raiz, u"publicar_android"_s, u"pub_aab"_s);
                      esperarAte([raiz] { return temErro(raiz, u"publicar_android"_s); }, 5000);
                  },
              .tamanho = {960, 1100}});

    q.append({.nome = u"publicar_senha"_s,
              .montar =
                  [](QGridLayout* g, const Cores&) {
                      guardarKeystore(false);
                      porPainel(g, projetoDoPublicar(u"senha"_s));
                  },
              .depois =
                  [](Tema* raiz) {
                      leituraFeita();
                      if (auto* linha = raiz->findChild<QWidget*>(u"keystore"_s))
                          if (auto* b = linha->findChild<Botao*>(u"escolher"_s))
                              b->click();
                      esperarAte(
                          [raiz] {
                              auto* d = raiz->findChild<Dialogo*>(u"dialogo_senha"_s);
                              return d && d->isVisible();
                          },
                          5000);
                      if (auto* campo = raiz->findChild<CampoTexto*>(u"senha"_s))
                          campo->controle()->setText(u"segredo"_s);
                  },
              .tamanho = {960, 640}});
});

} // namespace
