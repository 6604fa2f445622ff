// ctest-labels: ui
// The step list read back from its widgets: the live and finished header, each kind's icon,
// colour and label, the warning and failure badges, the line counts, folding, plain text,
// updates in place that keep the rows and the typing run, long turns that show their newest
// steps, and the attachment chip.
#include "base/relogio.h"
#include "nucleo/cores.h"
#include "nucleo/textos.h"
#include "support/pixels_teste.h"
#include "ui/controles/botao.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/controles/fontes.h"
#include "ui/controles/montar_tema.h"
#include "ui/voz/legendas_da_camada.h"
#include "ui/conversa/lista_passos.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/conversa/texto_digitando.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(QList<Passo>)

namespace {

Passo passo(TipoPasso tipo, const QString& texto = {}, std::optional<QString> arquivo = {},
            std::optional<bool> ok = {}) {
    Passo p;
    p.tipo = tipo;
    p.texto = texto;
    p.arquivo = std::move(arquivo);
    p.ok = ok;
    return p;
}

QColor fundoDaLista(const Cores& c) {
    return c.escuro ? c.fundoElevado : c.superficieAlta;
}

// A palette colour, or the violet of the steps that are not in the palette.
QColor corDoPapel(const QString& papel, const Cores& c) {
    if (papel == u"violeta"_s)
        return QColor::fromRgba(0xFF7C5CFF);
    return corDaPaleta(papel, c);
}

struct Cena {
    std::unique_ptr<Tema> tema;
    ListaPassos* v;

    Cena(const QList<Passo>& passos, bool aoVivo, const Cores& cores = Cores::escuras()) {
        tema = std::make_unique<Tema>(cores);
        tema->setAutoFillBackground(true);
        auto* l = new QVBoxLayout(tema.get());
        l->setContentsMargins(10, 10, 10, 10);
        v = new ListaPassos(passos, aoVivo);
        l->addWidget(v);
        l->addStretch();
        tema->resize(520, 600);
        tema->show();
        QCoreApplication::processEvents();
    }
};

// Waits for every row, then checks them: one row for each of the newest `mostrados()` steps, in
// order, visible, each 4 px below the one before and inside the block, under the button that
// shows earlier steps when there is one; only the last row of a live list animates.
void conferirLinhas(ListaPassos* v, const QList<Passo>& passos) {
    // Rows beyond a pass's worth come in the passes that follow.
    QTRY_VERIFY(v->completo());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<LinhaPasso*> linhas = v->linhas();
    const qsizetype n = v->mostrados();
    QCOMPARE(linhas.size(), n);
    QCOMPARE(v->findChildren<LinhaPasso*>().size(), n);
    QCOMPARE(v->primeiro(), passos.size() - n);
    int topo = 0;
    if (Botao* anteriores = v->botaoAnteriores()) {
        QVERIFY(anteriores->isVisible());
        topo = anteriores->mapTo(v, QPoint(0, anteriores->height())).y();
    }
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype p = v->primeiro() + i;
        const QString qual = u"row %1 (step %2)"_s.arg(i).arg(p);
        QVERIFY2(linhas[i]->isVisible(), qPrintable(qual));
        QVERIFY2(linhas[i]->passo() == passos.at(p), qPrintable(qual));
        QVERIFY2(linhas[i]->animar() == (v->aoVivo() && p == passos.size() - 1), qPrintable(qual));
        // A row given to another step types that step's thought.
        if (TextoDigitando* d = linhas[i]->digitando())
            QVERIFY2(d->texto() == passos.at(p).texto, qPrintable(qual));
        const QRect r(linhas[i]->mapTo(v, QPoint(0, 0)), linhas[i]->size());
        QVERIFY2(v->rect().contains(r) && r.top() > topo, qPrintable(qual));
        if (i > 0) {
            const int acima = linhas[i - 1]->mapTo(v, QPoint(0, 0)).y() + linhas[i - 1]->height();
            QVERIFY2(r.top() - acima == 4,
                     qPrintable(qual + u": %1 px below the one before"_s.arg(r.top() - acima)));
        }
    }
}

} // namespace

class TestListaPassos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        registrarFontes();
        T::idioma = u"pt"_s;
        // The application's style, palette and style sheet, as the program puts them in force.
        aplicarTema(*qApp, montarTema(Cores::escuras()));
    }
    void cleanup() { Relogio::soltar(); }
    void cabecalho_data();
    void cabecalho();
    void linha_data();
    void linha();
    void contagens_data();
    void contagens();
    void contagensEmListaLonga();
    void dobrarAoVivo();
    void textoSimples();
    void emLugar();
    void listaLonga();
    void turnoLongoAoVivo();
    void rajadaDePassosAoVivo();
    void milharesDePassos();
    void textoDosAnteriores_data();
    void textoDosAnteriores();
    void chip_data();
    void chip();
};

void TestListaPassos::cabecalho_data() {
    QTest::addColumn<QList<Passo>>("passos");
    QTest::addColumn<bool>("aoVivo");
    QTest::addColumn<QString>("rotulo");
    QTest::addColumn<int>("linhas");

    QTest::newRow("ao vivo, pensando sem texto")
        << QList<Passo>{passo(TipoPasso::lendo, {}, u"a.ts"_s), passo(TipoPasso::pensando, u" "_s)}
        << true << u"esperando o modelo…"_s << 2;
    QTest::newRow("ao vivo, escrevendo um arquivo")
        << QList<Passo>{passo(TipoPasso::escrevendo, u"x"_s, u"src/App.tsx"_s)} << true
        << u"escrevendo src/App.tsx"_s << 1;
    QTest::newRow("ao vivo, comando sem arquivo")
        << QList<Passo>{passo(TipoPasso::comando, u"npm test"_s)} << true << u"comando"_s << 1;
    QList<Passo> doze;
    for (int i = 0; i < 12; ++i)
        doze.append(passo(TipoPasso::lendo, {}, u"f%1.ts"_s.arg(i)));
    QTest::newRow("pronto, 12 passos") << doze << false << u"12 passos"_s << 12;
    QTest::newRow("pronto, um passo")
        << QList<Passo>{passo(TipoPasso::lendo, {}, u"a.ts"_s)} << false << u"1 passo"_s << 1;
    QTest::newRow("ao vivo e vazio") << QList<Passo>{} << true << u"0 passos"_s << 0;
}

void TestListaPassos::cabecalho() {
    QFETCH(QList<Passo>, passos);
    QFETCH(bool, aoVivo);
    QFETCH(QString, rotulo);
    QFETCH(int, linhas);
    for (const Cores* cores : {&Cores::escuras(), &Cores::claras()}) {
        Cena c(passos, aoVivo, *cores);
        QCOMPARE(c.v->rotulo()->text(), rotulo);
        QCOMPARE(c.v->linhas().size(), linhas);
        QCOMPARE(c.v->giro()->isVisible(), aoVivo);
        QCOMPARE(c.v->check()->isVisible(), !aoVivo);
        QVERIFY(pintaCom(c.v->rotulo(), cores->texto2, fundoDaLista(*cores), 0.85));
        if (aoVivo) {
            QVERIFY(pintaCom(c.v->giro(), cores->azul, fundoDaLista(*cores)));
        } else {
            QCOMPARE(c.v->check()->cor(), cores->verde);
            QVERIFY(pintaCom(c.v->check(), cores->verde, fundoDaLista(*cores)));
        }
        QCOMPARE(c.v->seta()->nome(), u"menos"_s);
        QVERIFY(pintaCom(c.v->seta(), cores->texto3, fundoDaLista(*cores)));
        // The block: its border in the line colour, its fill by palette.
        const QImage foto = c.tema->grab(c.v->geometry()).toImage();
        QVERIFY(coresPerto(foto.pixelColor(foto.width() / 2, 0), cores->linha, 12));
        QVERIFY(coresPerto(foto.pixelColor(foto.width() / 2, 3), fundoDaLista(*cores), 2));
    }
}

void TestListaPassos::linha_data() {
    QTest::addColumn<Passo>("p");
    QTest::addColumn<QString>("icone");
    QTest::addColumn<QString>("cor");
    QTest::addColumn<QString>("rotulo");
    QTest::addColumn<QString>("detalhe");
    QTest::addColumn<QString>("selo"); // "" none, else "texto:cor"

    QTest::newRow("pensando") << passo(TipoPasso::pensando, u"Vou ler o app"_s) << u"tres_pontos"_s
                              << u"texto3"_s << u"pensando"_s << u"Vou ler o app"_s << QString();
    QTest::newRow("pensando sem texto")
        << passo(TipoPasso::pensando) << u"tres_pontos"_s << u"texto3"_s << u"pensando"_s
        << u"esperando o modelo…"_s << QString();
    QTest::newRow("lendo") << passo(TipoPasso::lendo, u"Read a"_s, u"src/a.ts"_s) << u"olho"_s
                           << u"texto2"_s << u"lendo"_s << u"src/a.ts"_s << QString();
    QTest::newRow("escrevendo") << passo(TipoPasso::escrevendo, u"w"_s, u"src/App.tsx"_s)
                                << u"lapis"_s << u"azul"_s << u"escrevendo"_s << u"src/App.tsx"_s
                                << QString();
    QTest::newRow("comando") << passo(TipoPasso::comando, u"  npm test  "_s) << u"terminal"_s
                             << u"texto2"_s << u"comando"_s << u"npm test"_s << QString();
    QTest::newRow("build sem resultado")
        << passo(TipoPasso::build, u"npm run build"_s) << u"chave_inglesa"_s << u"verde"_s
        << u"compilando"_s << u"npm run build"_s << QString();
    QTest::newRow("build falhou") << passo(TipoPasso::build, u"npm run build"_s, {}, false)
                                  << u"chave_inglesa"_s << u"vermelho"_s << u"compilando"_s
                                  << u"npm run build"_s << u"erro:vermelho"_s;
    QTest::newRow("erro") << passo(TipoPasso::erro, u"caiu"_s) << u"erro"_s << u"vermelho"_s
                          << u"erro"_s << u"caiu"_s << QString();
    QTest::newRow("permissao") << passo(TipoPasso::permissao, u"rm -rf dist"_s) << u"cadeado"_s
                               << u"ambar"_s << u"permissão"_s << u"rm -rf dist"_s << QString();
    QTest::newRow("qualidade pendente")
        << passo(TipoPasso::qualidade, u"pendente|2"_s) << u"selo_verificado"_s << u"ambar"_s
        << u"qualidade"_s << u"entregue com 2 pendência(s)"_s << QString();
    QTest::newRow("qualidade build_falhou")
        << passo(TipoPasso::qualidade, u"build_falhou"_s) << u"selo_verificado"_s << u"ambar"_s
        << u"qualidade"_s << u"o build falhou"_s << QString();
    QTest::newRow("qualidade aprovado")
        << passo(TipoPasso::qualidade, u"aprovado"_s) << u"selo_verificado"_s << u"verde"_s
        << u"qualidade"_s << u"aprovado"_s << QString();
    QTest::newRow("qualidade revisao")
        << passo(TipoPasso::qualidade, u"revisao"_s) << u"selo_verificado"_s << u"texto2"_s
        << u"qualidade"_s << u"revisando o código"_s << QString();
    QTest::newRow("agente") << passo(TipoPasso::agente, u"explorar"_s) << u"hub"_s << u"violeta"_s
                            << u"agente"_s << u"explorar"_s << QString();
    QTest::newRow("nota") << passo(TipoPasso::nota, u"skill:Receitas"_s) << u"marcador_check"_s
                          << u"azul"_s << u"skill"_s << u"skill salva na sua conta: Receitas"_s
                          << QString();
    Passo aviso = passo(TipoPasso::comando, u"npm i"_s, {}, false);
    aviso.aviso = true;
    QTest::newRow("aviso com ok falso")
        << aviso << u"info"_s << u"ambar"_s << u"comando"_s << u"npm i"_s << u"aviso:ambar"_s;
}

void TestListaPassos::linha() {
    QFETCH(Passo, p);
    QFETCH(QString, icone);
    QFETCH(QString, cor);
    QFETCH(QString, rotulo);
    QFETCH(QString, detalhe);
    QFETCH(QString, selo);
    for (const Cores* cores : {&Cores::escuras(), &Cores::claras()}) {
        Cena c({p}, false, *cores);
        QCOMPARE(c.v->linhas().size(), 1);
        LinhaPasso* l = c.v->linhas().first();
        const QColor esperada = corDoPapel(cor, *cores);
        QCOMPARE(l->cor(), esperada);
        QCOMPARE(l->icone()->nome(), icone);
        QVERIFY2(pintaCom(l->icone(), esperada, fundoDaLista(*cores)), qPrintable(cor));
        QCOMPARE(l->rotulo()->text(), rotulo);
        QVERIFY(pintaCom(l->rotulo(), esperada, fundoDaLista(*cores), 0.85));
        const bool digita = p.tipo == TipoPasso::pensando && !p.texto.trimmed().isEmpty();
        QCOMPARE(l->digitando() != nullptr, digita);
        QCOMPARE(l->detalhe() != nullptr, !digita);
        if (digita) {
            QCOMPARE(l->digitando()->texto(), detalhe);
            QCOMPARE(l->digitando()->maxLinhas(), 2);
        } else {
            QCOMPARE(l->detalhe()->texto(), detalhe);
            QCOMPARE(l->detalhe()->maxLinhas(), 4);
            QVERIFY(pintaCom(l->detalhe(), cores->texto2, fundoDaLista(*cores), 0.85));
        }
        if (selo.isEmpty()) {
            QVERIFY(!l->selo());
        } else {
            QVERIFY(l->selo());
            QCOMPARE(l->selo()->text() + u':' +
                         (l->selo()->cor() == CorSelo::ambar      ? u"ambar"_s
                          : l->selo()->cor() == CorSelo::vermelho ? u"vermelho"_s
                                                                  : u"?"_s),
                     selo);
        }
        QVERIFY(l->mais()->isHidden() && l->menos()->isHidden());
    }
}

void TestListaPassos::contagens_data() {
    QTest::addColumn<int>("mais");
    QTest::addColumn<int>("menos");
    QTest::newRow("só acrescidas") << 12 << 0;
    QTest::newRow("só tiradas") << 0 << 3;
    QTest::newRow("as duas") << 4 << 2;
    QTest::newRow("nenhuma") << 0 << 0;
}

void TestListaPassos::contagens() {
    QFETCH(int, mais);
    QFETCH(int, menos);
    Passo p = passo(TipoPasso::escrevendo, u"w"_s, u"a.ts"_s);
    p.mais = mais;
    p.menos = menos;
    const Cores& cores = Cores::escuras();
    Cena c({p}, false, cores);
    LinhaPasso* l = c.v->linhas().first();
    QCOMPARE(l->mais()->isVisible(), mais > 0);
    QCOMPARE(l->menos()->isVisible(), menos > 0);
    if (mais > 0) {
        QCOMPARE(l->mais()->text(), u"+%1"_s.arg(mais));
        QVERIFY(pintaCom(l->mais(), cores.verde, fundoDaLista(cores), 0.85));
    }
    if (menos > 0) {
        QCOMPARE(l->menos()->text(), u"\u2212%1"_s.arg(menos));
        QVERIFY(pintaCom(l->menos(), cores.vermelho, fundoDaLista(cores), 0.85));
    }
    if (mais > 0 && menos > 0)
        QCOMPARE(l->menos()->x() - (l->mais()->x() + l->mais()->width()), 5);
}

// Under the application's style sheet, which puts back at a row's move into the list the
// palette its labels had when first polished: every row colours its counts, those made in
// later passes into a list already shown as the first ones.
void TestListaPassos::contagensEmListaLonga() {
    QList<Passo> passos;
    for (int i = 0; i < 3 * ListaPassos::linhasPorPasso; ++i) {
        Passo p = passo(TipoPasso::escrevendo, u"w"_s, u"src/f%1.ts"_s.arg(i));
        p.mais = 4;
        p.menos = 2;
        passos.append(p);
    }
    const auto voltar = qScopeGuard([] { aplicarTema(*qApp, montarTema(Cores::escuras())); });
    for (const Cores* cores : {&Cores::escuras(), &Cores::claras()}) {
        aplicarTema(*qApp, montarTema(*cores));
        Cena c(passos, false, *cores);
        c.tema->resize(520, 2000);
        conferirLinhas(c.v, passos);
        for (LinhaPasso* l : c.v->linhas()) {
            const QString qual = l->passo().arquivo.value_or(QString());
            QVERIFY2(pintaCom(l->mais(), cores->verde, fundoDaLista(*cores), 0.85),
                     qPrintable(qual));
            QVERIFY2(pintaCom(l->menos(), cores->vermelho, fundoDaLista(*cores), 0.85),
                     qPrintable(qual));
        }
    }
}

void TestListaPassos::dobrarAoVivo() {
    Cena c({passo(TipoPasso::lendo, {}, u"a.ts"_s), passo(TipoPasso::pensando)}, true);
    const int aberta = c.v->height();
    QVERIFY(c.v->aberto());
    QTest::mouseClick(c.v->cabecalho(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!c.v->aberto());
    QVERIFY(c.v->linhas().isEmpty());
    QVERIFY(c.v->giro()->isVisible());
    QCOMPARE(c.v->rotulo()->text(), u"esperando o modelo…"_s);
    QCOMPARE(c.v->seta()->nome(), u"mais"_s);
    QTRY_VERIFY_WITH_TIMEOUT(c.v->height() < aberta, 2000);
    // The keyboard unfolds it again.
    c.v->cabecalho()->setFocus();
    QTest::keyClick(c.v->cabecalho(), Qt::Key_Space);
    QVERIFY(c.v->aberto());
    QCOMPARE(c.v->linhas().size(), 2);
}

void TestListaPassos::textoSimples() {
    const QString marcado = u"<img src=file:///etc/hostname>"_s;
    Cena c({passo(TipoPasso::comando, marcado)}, false);
    QCOMPARE(c.v->linhas().first()->detalhe()->texto(), marcado);
    QCOMPARE(c.v->linhas().first()->detalhe()->linhasVisiveis().join(QString()), marcado);
}

void TestListaPassos::emLugar() {
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
    const QString antes = u"Vou ler o componente principal"_s;
    const QString depois = antes + u" e depois o estilo"_s;
    QList<Passo> passos{passo(TipoPasso::lendo, {}, u"src/App.tsx"_s),
                        passo(TipoPasso::escrevendo, u"w"_s, u"src/App.tsx"_s),
                        passo(TipoPasso::pensando, antes)};
    Cena c(passos, true);
    const QList<LinhaPasso*> linhas = c.v->linhas();
    TextoDigitando* digitando = linhas.last()->digitando();
    QVERIFY(digitando);
    QVERIFY(linhas.last()->animar());
    QVERIFY(!linhas.first()->animar());
    // The first run types the whole first text once drawn; let it start, then end.
    digitando->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(digitando->duracaoMs() > 0, 5000);
    Relogio::avancar(TextoDigitando::duracaoMaximaMs);
    QTRY_VERIFY_WITH_TIMEOUT(digitando->pronto(), 5000);

    passos.last().texto = depois;
    c.v->definir(passos, true);
    QCOMPARE(c.v->linhas(), linhas);
    QCOMPARE(linhas.last()->digitando(), digitando);
    QCOMPARE(digitando->texto(), depois);
    QCOMPARE(digitando->base(), int(antes.size()));
    QCOMPARE(digitando->total(), int(depois.size() - antes.size()));
    QVERIFY(!digitando->pronto());
    QCOMPARE(digitando->visivel(), antes);
    Relogio::avancar(digitando->duracaoMs() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(digitando->visivel().size() > antes.size(), 5000);
    QVERIFY(digitando->visivel().startsWith(antes));

    // A new step: the old rows stay, the thought stops animating, the new row is added.
    passos.append(passo(TipoPasso::comando, u"npm run build"_s));
    c.v->definir(passos, true);
    QCOMPARE(c.v->linhas().size(), 4);
    QCOMPARE(c.v->linhas().mid(0, 3), linhas);
    QVERIFY(!linhas.last()->animar());
    QVERIFY(c.v->linhas().last()->animar());
    QCOMPARE(c.v->rotulo()->text(), u"comando"_s);

    // The turn ends: the header counts, nothing animates.
    c.v->definir(passos, false);
    QCOMPARE(c.v->rotulo()->text(), u"4 passos"_s);
    QVERIFY(!c.v->linhas().last()->animar());
    QVERIFY(!c.v->giro()->isVisible());

    // Fewer steps (a new turn in the same view): the extra rows go, and the list lays out
    // without them.
    c.v->definir(passos.mid(0, 1), true);
    QCOMPARE(c.v->linhas().size(), 1);
    c.v->adjustSize();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(c.v->sizeHint().height() > 0);
}

// A long list changed at its end, across where its rows are grouped: every step has one row,
// in order, each 4 px below the one before, all inside the block; folding and unfolding keeps
// that.
void TestListaPassos::listaLonga() {
    QList<Passo> passos;
    for (int i = 0; i < 70; ++i)
        passos.append(passo(TipoPasso::lendo, {}, u"src/f%1.ts"_s.arg(i)));
    Cena c(passos.mid(0, 5), true);
    c.tema->resize(520, 3000);
    conferirLinhas(c.v, passos.mid(0, 5));
    for (const qsizetype n : {32, 33, 70, 64, 31, 40}) {
        c.v->definir(passos.mid(0, n), true);
        conferirLinhas(c.v, passos.mid(0, n));
        if (QTest::currentTestFailed())
            return;
    }
    c.v->alternar();
    QCOMPARE(c.v->linhas().size(), 0);
    c.v->alternar();
    conferirLinhas(c.v, passos.mid(0, 40));
}

// A live turn past a page of steps, given a step at a time as the job does: the rows are always
// its newest page, the step being done on the last one, typing; the turn's last step, its
// quality verdict, shows when it ends; the button above the rows brings the earlier ones.
// Tens of steps a frame past a full page: the header tells each newest step at once, the rows
// follow together a moment later, none lost, and the turn's end shows at once.
void TestListaPassos::rajadaDePassosAoVivo() {
    const qsizetype pagina = ListaPassos::linhasPorPagina;
    QList<Passo> passos;
    for (qsizetype i = 0; i < pagina; ++i)
        passos.append(passo(TipoPasso::lendo, {}, u"src/f%1.ts"_s.arg(i)));
    Cena c(passos, true);
    c.tema->resize(520, 4000);
    conferirLinhas(c.v, passos);
    for (int i = 0; i < 30; ++i) {
        passos.append(passo(TipoPasso::escrevendo, {}, u"src/g%1.ts"_s.arg(i)));
        c.v->definir(passos, true);
        QCOMPARE(c.v->rotulo()->text(), u"escrevendo src/g%1.ts"_s.arg(i));
    }
    conferirLinhas(c.v, passos);
    QCOMPARE(c.v->linhas().last()->passo().arquivo, u"src/g29.ts"_s);
    passos.append(passo(TipoPasso::qualidade, u"aprovado"_s));
    c.v->definir(passos, false);
    QCOMPARE(c.v->linhas().last()->passo().tipo, TipoPasso::qualidade);
}

void TestListaPassos::turnoLongoAoVivo() {
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
    const qsizetype pagina = ListaPassos::linhasPorPagina;
    QList<Passo> passos;
    Cena c(passos, true);
    c.tema->resize(520, 4000);
    for (qsizetype i = 0; i < pagina + 50; ++i) {
        passos.append(i % 5 == 4 ? passo(TipoPasso::pensando, u"Pensando no passo %1"_s.arg(i))
                                 : passo(TipoPasso::lendo, {}, u"src/f%1.ts"_s.arg(i)));
        c.v->definir(passos, true);
        conferirLinhas(c.v, passos);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(c.v->linhas().size(), pagina);
    QCOMPARE(c.v->botaoAnteriores()->text(), u"Mostrar os 50 passos anteriores"_s);

    // The step being done: a thought, typed out on the last row as it grows.
    passos.append(passo(TipoPasso::pensando, u"Vou ler o componente"_s));
    c.v->definir(passos, true);
    conferirLinhas(c.v, passos);
    LinhaPasso* viva = c.v->linhas().last();
    TextoDigitando* digitando = viva->digitando();
    QVERIFY(digitando);
    QVERIFY(digitando->isVisible());
    digitando->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(digitando->duracaoMs() > 0, 5000);
    QVERIFY(!digitando->pronto());
    QVERIFY(digitando->visivel().size() < passos.last().texto.size());
    passos.last().texto += u" principal"_s;
    c.v->definir(passos, true);
    QCOMPARE(c.v->linhas().last(), viva);
    QCOMPARE(viva->digitando(), digitando);
    Relogio::avancar(TextoDigitando::duracaoMaximaMs);
    QTRY_VERIFY_WITH_TIMEOUT(digitando->pronto(), 5000);
    QCOMPARE(digitando->visivel(), passos.last().texto);

    // The turn ends with its verdict: the last row shows it, nothing animates.
    passos.append(passo(TipoPasso::qualidade, u"aprovado"_s));
    c.v->definir(passos, false);
    conferirLinhas(c.v, passos);
    QCOMPARE(c.v->rotulo()->text(), u"%1 passos"_s.arg(passos.size()));
    LinhaPasso* veredito = c.v->linhas().last();
    QCOMPARE(veredito->detalhe()->texto(), u"aprovado"_s);
    QCOMPARE(veredito->cor(), Cores::escuras().verde);
    QVERIFY(pintaCom(veredito->detalhe(), Cores::escuras().texto2, fundoDaLista(Cores::escuras()),
                     0.85));

    // The button brings the earlier steps; with every step shown it goes, and the focus it had
    // goes to the header.
    const qsizetype ocultos = passos.size() - pagina;
    Botao* anteriores = c.v->botaoAnteriores();
    QCOMPARE(anteriores->text(), u"Mostrar os %1 passos anteriores"_s.arg(ocultos));
    anteriores->setFocus();
    QTest::keyClick(anteriores, Qt::Key_Space);
    conferirLinhas(c.v, passos);
    QCOMPARE(c.v->linhas().size(), passos.size());
    QVERIFY(!c.v->botaoAnteriores());
    QVERIFY(c.v->cabecalho()->hasFocus());
    QCOMPARE(c.v->linhas().last(), veredito);
}

// A turn of 20,000 steps builds rows for its newest page; the button above them (from the
// keyboard) adds the page before, new steps move the rows along with the newest, and a shorter
// list drops the button.
void TestListaPassos::milharesDePassos() {
    QList<Passo> passos;
    for (int i = 0; i < 20000; ++i)
        passos.append(passo(TipoPasso::lendo, {}, u"src/f%1.ts"_s.arg(i)));
    Cena c(passos, true);
    c.tema->resize(520, 6000);
    // The rows read the message's own list: a write access would have copied it whole.
    QCOMPARE(c.v->passos().constData(), passos.constData());
    const qsizetype pagina = ListaPassos::linhasPorPagina;
    const auto conferir = [&](qsizetype linhas) {
        // A page's rows come a pass's worth at a time: the first pass makes a pass's count.
        QVERIFY(c.v->linhas().size() <= std::max(linhas - ListaPassos::linhasPorPasso,
                                                 ListaPassos::linhasPorPasso) ||
                c.v->completo());
        conferirLinhas(c.v, passos);
        QCOMPARE(c.v->linhas().size(), linhas);
        const qsizetype ocultos = passos.size() - linhas;
        if (ocultos == 0) {
            QVERIFY(!c.v->botaoAnteriores());
            return;
        }
        QVERIFY(c.v->botaoAnteriores());
        QCOMPARE(c.v->botaoAnteriores()->text(),
                 T::x(u"passos_anteriores"_s,
                      {{u"n"_s, QString::number(pagina)}, {u"total"_s, QString::number(ocultos)}}));
    };
    conferir(pagina);
    QCOMPARE(c.v->rotulo()->text(), ListaPassosState::_rotulo(passos.last()));

    c.v->botaoAnteriores()->setFocus();
    QTest::keyClick(c.v->botaoAnteriores(), Qt::Key_Space);
    conferir(2 * pagina);

    passos.append(passo(TipoPasso::escrevendo, {}, u"src/novo.ts"_s));
    c.v->definir(passos, true);
    QCOMPARE(c.v->passos().constData(), passos.constData());
    conferir(2 * pagina);
    c.v->alternar();
    QVERIFY(!c.v->botaoAnteriores());
    c.v->alternar();
    conferir(2 * pagina);

    passos = passos.mid(0, pagina + 10);
    c.v->definir(passos, false);
    conferir(pagina + 10);
}

// What the button says: how many steps a press shows and, when more are left, how many.
void TestListaPassos::textoDosAnteriores_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<int>("passos");
    QTest::addColumn<QString>("texto");
    const int pagina = int(ListaPassos::linhasPorPagina);
    QTest::newRow("um") << u"pt"_s << pagina + 1 << u"Mostrar o passo anterior"_s;
    QTest::newRow("menos de uma página")
        << u"pt"_s << pagina + 37 << u"Mostrar os 37 passos anteriores"_s;
    QTest::newRow("uma página") << u"pt"_s << 2 * pagina << u"Mostrar os 100 passos anteriores"_s;
    QTest::newRow("mais de uma página")
        << u"pt"_s << 2 * pagina + 1 << u"Mostrar 100 passos anteriores · 101 ocultos"_s;
    QTest::newRow("en") << u"en"_s << 5 * pagina << u"Show 100 earlier steps · 400 hidden"_s;
    QTest::newRow("es") << u"es"_s << pagina + 2 << u"Mostrar los 2 pasos anteriores"_s;
}

void TestListaPassos::textoDosAnteriores() {
    QFETCH(QString, idioma);
    QFETCH(int, passos);
    QFETCH(QString, texto);
    T::idioma = idioma;
    const auto voltar = qScopeGuard([] { T::idioma = u"pt"_s; });
    QList<Passo> lista;
    for (int i = 0; i < passos; ++i)
        lista.append(passo(TipoPasso::lendo, {}, u"src/f%1.ts"_s.arg(i)));
    Cena c(lista, false);
    QVERIFY(c.v->botaoAnteriores());
    QCOMPARE(c.v->botaoAnteriores()->text(), texto);
}

void TestListaPassos::chip_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<bool>("imagem");
    QTest::newRow("foto.JPG") << u"/home/ana/fotos/foto.JPG"_s << true;
    QTest::newRow("logo.webp") << u"/tmp/logo.webp"_s << true;
    QTest::newRow("nota.pdf") << u"/home/ana/nota.pdf"_s << false;
    QTest::newRow("sem extensão") << u"/home/ana/LEIAME"_s << false;
    QTest::newRow("nome longo") << u"/home/ana/"_s + QString(300, u'a') + u".png"_s << true;
}

void TestListaPassos::chip() {
    QFETCH(QString, caminho);
    QFETCH(bool, imagem);
    Tema tema;
    auto* l = new QHBoxLayout(&tema);
    auto* chip = new _ArquivoDaBolha(Anexo(caminho));
    l->addWidget(chip);
    l->addStretch();
    tema.resize(900, 60);
    tema.show();
    QCoreApplication::processEvents();
    QCOMPARE(chip->imagem(), imagem);
    QVERIFY(chip->width() <= _ArquivoDaBolha::larguraMaxima);
    QCOMPARE(chip->dica(), caminho);
    QCOMPARE(chip->temporizadorDaDica().interval(), 600);
    const QString nome = caminho.section(u'/', -1);
    if (nome.size() > 100) {
        QCOMPARE(chip->width(), _ArquivoDaBolha::larguraMaxima);
        QVERIFY(chip->nomeMostrado().endsWith(u"…"_s));
    } else {
        QCOMPARE(chip->nomeMostrado(), nome);
    }
    QVERIFY(pintaCom(chip, tema.cores().texto2, tema.cores().fundo, 0.6, 40));
}

QTEST_MAIN(TestListaPassos)
#include "test_lista_passos.moc"
