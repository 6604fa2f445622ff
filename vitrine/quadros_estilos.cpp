// The style gallery's pictures: the strip of each family, failed thumbnails, the grid and the
// preview, drawn over the fake service (which the gallery links only in a build with tests).
#include "quadros.h"

#if __has_include("fakes/servico_falso.h")

#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/escolha_de_estilo.h"
#include "nucleo/estilos.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/controle.h"
#include "ui/estilos/galeria_estilos.h"
#include "ui/controles/montar_tema.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A made-up screen for a style's picture: a page with a bar, a title block, cards and a
// button, its hues from the id, so that each style looks its own.
QImage telaDeEstilo(const QString& id, QSize tamanho) {
    const QByteArray h = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    const int matiz = static_cast<unsigned char>(h[0]) * 360 / 256;
    const bool escura = static_cast<unsigned char>(h[1]) % 2;
    QImage img(tamanho, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fundo = QColor::fromHsl(matiz, escura ? 90 : 120, escura ? 34 : 232);
    const QColor tinta = QColor::fromHsl((matiz + 40) % 360, 190, escura ? 150 : 110);
    const QColor cartao = QColor::fromHsl(matiz, 60, escura ? 56 : 250);
    QLinearGradient g(0, 0, 0, tamanho.height());
    g.setColorAt(0, fundo.lighter(112));
    g.setColorAt(1, fundo);
    p.fillRect(img.rect(), g);
    const qreal u = tamanho.width() / 20.0;
    p.setPen(Qt::NoPen);
    p.setBrush(cartao);
    p.drawRect(QRectF(0, 0, tamanho.width(), 2.2 * u));
    p.setBrush(tinta);
    p.drawEllipse(QRectF(u, 0.6 * u, u, u));
    p.drawRoundedRect(QRectF(u, 4 * u, 11 * u, 1.4 * u), 0.4 * u, 0.4 * u);
    p.setBrush(comOpacidade(tinta, 0.45));
    p.drawRoundedRect(QRectF(u, 6.2 * u, 16 * u, 0.7 * u), 0.3 * u, 0.3 * u);
    p.drawRoundedRect(QRectF(u, 7.3 * u, 13 * u, 0.7 * u), 0.3 * u, 0.3 * u);
    p.setBrush(cartao);
    const int colunas = tamanho.width() > tamanho.height() ? 3 : 2;
    const qreal largura = (18 * u - (colunas - 1) * u) / colunas;
    for (int i = 0; i < colunas * 4; ++i) {
        const QRectF c(u + (i % colunas) * (largura + u), 9 * u + (i / colunas) * 6 * u, largura,
                       5 * u);
        if (c.bottom() > tamanho.height() - 3.5 * u)
            break;
        p.drawRoundedRect(c, 0.6 * u, 0.6 * u);
    }
    p.setBrush(tinta);
    p.drawRoundedRect(QRectF(u, tamanho.height() - 2.8 * u, 18 * u, 1.8 * u), 0.9 * u, 0.9 * u);
    return img;
}

RespostaFalsa png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return RespostaFalsa::texto(bytes, 200, "image/png");
}

QString pastaDe(const QString& tipo) {
    return tipo == u"jogo"_s ? u"jogos"_s : tipo + u's';
}

// The fake service for every picture, up for the whole run: pictures are kept by address for
// the run, so the light picture of a frame finds those of the dark one. Under "/falha" only
// what a frame scripts is served; the rest is the fake's 404.
ServicoFalso& servico() {
    static ServicoFalso* s = [] {
        auto* novo = new ServicoFalso(qApp);
        for (const QString& tipo : {u"jogo"_s, u"app"_s, u"site"_s}) {
            const bool site = tipo == u"site"_s;
            const QString base = u"/assets/img/"_s + pastaDe(tipo) + u'/';
            for (const EstiloDeModelo& m : Estilos::lista(tipo)) {
                const QString id = m.id;
                novo->rota("GET", base + id + u".webp"_s, [id, site](const PedidoRecebido&) {
                    return png(telaDeEstilo(id, site ? QSize(480, 320) : QSize(300, 450)));
                });
                novo->rota(
                    "GET", base + u"ref/"_s + id + u".jpg"_s, [id, site](const PedidoRecebido&) {
                        return png(telaDeEstilo(id, site ? QSize(1280, 800) : QSize(390, 844)));
                    });
            }
        }
        // The failure picture: a thumbnail that stalls and one that comes among those that
        // fail.
        const QList<EstiloDeModelo>& apps = Estilos::lista(u"app"_s);
        RespostaFalsa parada;
        parada.nuncaResponde = true;
        novo->rota("GET", u"/falha/assets/img/apps/"_s + apps[2].id + u".webp"_s, parada);
        novo->rota("GET", u"/falha/assets/img/apps/"_s + apps[3].id + u".webp"_s,
                   png(telaDeEstilo(apps[3].id, QSize(300, 450))));
        return novo;
    }();
    return *s;
}

// A temporary home for the frame being drawn: the remote configuration that points the style
// files at the fake is cached in the settings, which stay off the person's own.
std::optional<AmbienteTeste>& ambiente() {
    static std::optional<AmbienteTeste> a;
    return a;
}

void usarServico(bool falhar) {
    ambiente().emplace();
    QString base = servico().url().toString();
    if (falhar)
        base += u"/falha"_s;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"url_base"_s, base}})));
}

void largarServico() {
    aguardar(ConfigRemota::gravar(ConfigRemota()));
    Guardar::fechar();
    ambiente().reset();
}

// Runs the loop until every picture below `raiz` has come or failed, or a stalled one is all
// that is left (at most 10 s).
void esperarAsImagens(QWidget* raiz, int paradas = 0) {
    auto carregando = [raiz] {
        int n = 0;
        for (auto* c : raiz->findChildren<CelulaDeEstilo*>())
            n += c->estadoDaImagem() == EstadoDaImagem::carregando;
        for (auto* r : raiz->findChildren<ReferenciaDeEstilo*>())
            n += r->estado() == EstadoDaImagem::carregando;
        return n;
    };
    QElapsedTimer t;
    t.start();
    while (carregando() > paradas && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Cena {
    QString nome;
    QString tipo;
    std::optional<int> escolhido{}; // position in the family's list
    bool valeProximo = true;
    bool falhar = false;
    enum { nada, grade, previa } abrir = nada;
    QSize tamanho{};
    // The view the keyboard is on, to show its ring: the "see all" link or a cell by position.
    std::optional<int> celulaFocada{};
    bool linkFocado = false;
};

// A project conversation's column, for the screen-sized pictures: a line of the agent's
// answer over the gallery.
QWidget* conversa(const Cores& c, GaleriaDeEstilos* galeria) {
    auto* tela = new QWidget;
    auto* l = new QVBoxLayout(tela);
    l->setContentsMargins(32, 28, 32, 28);
    l->setSpacing(14);
    auto* resposta = new QLabel(u"Pronto! Antes de começar, escolha um estilo para o app."_s);
    resposta->setTextFormat(Qt::PlainText);
    resposta->setWordWrap(true);
    EstiloDeTexto corpo = Tipografia::de(c)[PapelDeTexto::corpoMedio];
    corpo.aplicar(resposta);
    l->addWidget(resposta);
    l->addWidget(galeria);
    l->addStretch();
    return tela;
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    const QList<Cena> cenas{
        {.nome = u"galeria_estilos_app"_s, .tipo = u"app"_s, .escolhido = 2, .linkFocado = true},
        {.nome = u"galeria_estilos_site"_s, .tipo = u"site"_s, .celulaFocada = 1},
        {.nome = u"galeria_estilos_jogo"_s,
         .tipo = u"jogo"_s,
         .escolhido = 0,
         .valeProximo = false,
         .celulaFocada = 0},
        {.nome = u"galeria_estilos_falhas"_s, .tipo = u"app"_s, .falhar = true},
        {.nome = u"galeria_estilos_grade"_s,
         .tipo = u"app"_s,
         .escolhido = 2,
         .abrir = Cena::grade,
         .tamanho = {960, 640}},
        {.nome = u"galeria_estilos_grade_site"_s,
         .tipo = u"site"_s,
         .escolhido = 5,
         .abrir = Cena::grade,
         .tamanho = {1920, 1080}},
        {.nome = u"galeria_estilos_previa"_s,
         .tipo = u"app"_s,
         .abrir = Cena::previa,
         .tamanho = {960, 640}},
        {.nome = u"galeria_estilos_previa_site"_s,
         .tipo = u"site"_s,
         .abrir = Cena::previa,
         .tamanho = {1920, 1080}},
        {.nome = u"galeria_estilos_previa_falha"_s,
         .tipo = u"app"_s,
         .falhar = true,
         .abrir = Cena::previa,
         .tamanho = {960, 640}},
    };
    for (const Cena& cena : cenas)
        q.append(
            {cena.nome,
             [cena](QGridLayout* g, const Cores& c) {
                 usarServico(cena.falhar);
                 auto* escolha = new EscolhaDeEstilo;
                 if (cena.escolhido)
                     escolha->escolher(cena.tipo, Estilos::lista(cena.tipo)[*cena.escolhido].id);
                 auto* galeria = new GaleriaDeEstilos(escolha, {}, {}, cena.tipo, cena.valeProximo);
                 escolha->setParent(galeria);
                 galeria->setObjectName(u"galeria"_s);
                 if (cena.tamanho.isValid()) {
                     g->addWidget(conversa(c, galeria), 0, 0);
                     return;
                 }
                 galeria->setFixedWidth(cena.tipo == u"site"_s ? 900 : 820);
                 g->addWidget(galeria, 0, 0);
             },
             [cena](Tema* raiz) {
                 // The scroll bars as the application's style sheet draws them.
                 raiz->setStyleSheet(montarTema(raiz->cores()).folhaDeEstilo);
                 auto* galeria = raiz->findChild<GaleriaDeEstilos*>(u"galeria"_s);
                 // The stalled thumbnail never comes, in the gallery as in its preview.
                 const int paradas = cena.falhar ? 1 : 0;
                 esperarAsImagens(raiz, paradas);
                 if (cena.celulaFocada)
                     galeria->celulasFeitas()[*cena.celulaFocada]->setFocus(Qt::TabFocusReason);
                 if (cena.linkFocado)
                     galeria->findChild<QAbstractButton*>(u"ver_todas"_s)
                         ->setFocus(Qt::TabFocusReason);
                 if (cena.abrir == Cena::grade)
                     galeria->findChild<QAbstractButton*>(u"ver_todas"_s)->click();
                 if (cena.abrir == Cena::previa)
                     galeria->celulasFeitas()[2]->botaoAmpliar()->click();
                 esperarAsImagens(raiz, paradas);
                 largarServico();
             },
             cena.tamanho});
});

} // namespace

#endif
