/*
 * Condenses a usage snapshot into a title, rows and a note, and shows them as a card that opens
 * the usage screen. resumoDoSaldo does the deciding and touches no widget; QuadroDeUso::atualizar
 * feeds it the session's data, compares the result with what is on show and rebuilds the card's
 * contents only if something differs. The box and its column layout live as long as the card,
 * while the texts and bars inside are thrown away and created anew on a rebuild.
 */
#include "telas/casca/quadro_de_uso.h"

#include "agente/navegacao.h"
#include "nucleo/fmt.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/casca/pecas_da_casca.h"
#include "ui/controles/barra.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

LinhaDoSaldo _linhaDaJanela(const JanelaDeUso& j, const QString& chave, bool cincoHoras) {
    LinhaDoSaldo l;
    l.nome = T::x(chave);
    l.pct = Fmt::usoPct(j.usadoMilli, j.limiteMilli);
    // A window without a limit gets an empty bar instead of a division by zero. Use of 750 out of
    // 1000 gives 0.75, and 1300 out of 1000 is held at 1.
    l.fracao =
        j.limiteMilli > 0 ? std::clamp(double(j.usadoMilli) / double(j.limiteMilli), 0.0, 1.0) : 0;
    // The limit must be at least 1, otherwise a window with both numbers at zero would count as
    // used up.
    l.cheia = j.limiteMilli >= 1 && j.usadoMilli >= j.limiteMilli;
    // A known end gives the restart note. Without one, only the five-hour window explains itself;
    // the others leave the note empty and the card adds no line for it.
    if (j.fim)
        l.nota = Fmt::reinicio(*j.fim);
    else if (cincoHoras)
        l.nota = T::x(u"comeca_no_pedido"_s);
    return l;
}

// The card's box: surface fill, line border, 14 px corners.
class _CaixaDoUso : public QWidget {
public:
    // Lets clicks through to the _Elevavelzinho around the box, which handles the tap.
    _CaixaDoUso() { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), 14, c.superficie, c.linha);
    }
};

} // namespace

// The cases are tried in order and the first match returns: no snapshot yet, credit not visible, a
// plan, neither plan nor free credit, and last the free credit. The later branches rely on the
// earlier ones having returned, as when uso->gratis is dereferenced.
ResumoDoSaldo resumoDoSaldo(const std::optional<Uso>& uso, const QString& rotuloDoPlano) {
    ResumoDoSaldo r;
    if (!uso) {
        r.titulo = rotuloDoPlano;
        r.nota = T::x(u"carregando"_s);
        return r;
    }
    if (!uso->creditoVisivel) {
        r.titulo = T::x(u"novo_titulo"_s);
        r.nota = T::x(u"novo_nota"_s);
        return r;
    }
    if (uso->plano) {
        r.titulo = rotuloDoPlano;
        if (uso->janela5h)
            r.linhas << _linhaDaJanela(*uso->janela5h, u"uso_janela_5h"_s, true);
        if (uso->janelaSemana)
            r.linhas << _linhaDaJanela(*uso->janelaSemana, u"uso_semana"_s, false);
        if (uso->janelaMes)
            r.linhas << _linhaDaJanela(*uso->janelaMes, u"uso_mes"_s, false);
        // A plan that reports none of its windows would leave a bare title, so a note takes the
        // place of the rows.
        if (r.linhas.isEmpty())
            r.nota = T::x(u"saldo_ver"_s);
        return r;
    }
    if (!uso->gratis) {
        const qint64 total = uso->totalMilli.value_or(0);
        const qint64 resta = uso->saldoMilli.value_or(0);
        // With a total of 5000 and 2000 left, 3000 is used and the bar stands at 0.6. A balance
        // above the total counts as nothing used. The test on the total also keeps std::clamp from
        // getting an upper bound below its lower one, which is undefined.
        const qint64 usado = total < 1 ? 0 : std::clamp<qint64>(total - resta, 0, total);
        r.titulo = T::x(u"teste"_s);
        LinhaDoSaldo l;
        // The percentage is part of the name here, so pct stays empty and the card puts no figure
        // at the right.
        l.nome = T::x(u"usado_pct"_s, {{u"p"_s, Fmt::usoPct(usado, total)}});
        l.fracao = total > 0 ? std::clamp(double(usado) / double(total), 0.0, 1.0) : 0;
        l.cheia = total >= 1 && usado >= total;
        r.linhas << l;
        return r;
    }
    const Gratis& g = *uso->gratis;
    const qint64 resta = g.saldoMilli;
    const qint64 base = g.umaObra ? g.inicialMilli : g.diarioMilli;
    // The larger of the grant and the balance becomes the full bar: a grant of 1000 with 1500 left
    // is measured against 1500. The floor of 1 protects the division further down.
    qint64 escala = std::max(base, resta);
    if (escala < 1)
        escala = 1;
    r.titulo = T::x(u"gratis_saldo"_s);
    LinhaDoSaldo l;
    const QMap<QString, QString> n{{u"n"_s, Fmt::creditos(resta)}};
    // Delivery is tested first, so it decides the wording even when credit remains; after that, a
    // balance below 1 reads as the limit reached.
    if (g.umaObra)
        l.nome = g.entregue  ? T::x(u"gratis1_curto_entregue"_s)
                 : resta < 1 ? T::x(u"gratis1_curto_limite"_s)
                             : T::x(u"gratis1_resta"_s, n);
    else
        l.nome = T::x(u"gratis_hoje"_s, n);
    l.fracao = std::clamp(double(g.restanteMilli()) / double(escala), 0.0, 1.0);
    l.saldo = true;
    r.linhas << l;
    return r;
}

QuadroDeUso::QuadroDeUso(QWidget* pai) : QWidget(pai), m_caixa(new _CaixaDoUso) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new _Elevavelzinho(
        m_caixa, [] { Navegacao::eu().ir(Rota::uso); }, 14));
    // Installed once on the box; atualizar empties and refills this same layout.
    m_coluna = new QVBoxLayout(m_caixa);
    m_coluna->setContentsMargins(12, 10, 12, 11);
    m_coluna->setSpacing(0);
    atualizar();
}

void QuadroDeUso::atualizar() {
    // Read on every update: the language may have changed since.
    setAccessibleName(T::x(u"nav_uso"_s));
    const SessaoApp& s = SessaoApp::eu();
    ResumoDoSaldo resumo = resumoDoSaldo(s.uso(), s.rotuloDoPlano());
    // The offline words take precedence over the summary's own note.
    QString nota = s.semRede() ? T::x(s.chaveDoSemRede()) : resumo.nota.value_or(QString());
    // m_montado forces the first build even if the summary equals an empty one. The compared texts
    // are already translated, so a language change that alters them also gets past this test.
    if (m_montado && resumo == m_resumo && nota == m_nota)
        return;
    m_montado = true;
    m_resumo = std::move(resumo);
    m_nota = std::move(nota);

    // The rows' texts sit in nested layouts but belong to the box: deleting only the layout
    // items would leave them painted under the new ones. Deleted at once, so the box never
    // holds two generations of texts at the same time.
    while (QLayoutItem* item = m_coluna->takeAt(0))
        delete item;
    // Direct children only: their own children go with them, and listing those too would delete
    // them twice. m_coluna is a layout, not a widget, so it survives.
    qDeleteAll(m_caixa->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* titulo = new _Texto(fonteDosControles(12.5, 600), &Cores::texto);
    titulo->definirTexto(m_resumo.titulo);
    titulo->setObjectName(u"titulo"_s);
    m_coluna->addWidget(titulo);
    for (const LinhaDoSaldo& linha : m_resumo.linhas) {
        m_coluna->addSpacing(8);
        auto* topo = new QHBoxLayout;
        topo->setSpacing(8);
        auto* nome = new _Texto(fonteDosControles(11), &Cores::texto2);
        nome->definirTexto(linha.nome);
        // The stretch pushes the percentage to the right edge. As the name can shrink to nothing
        // and the percentage is fixed, a tight row elides the name.
        topo->addWidget(nome, 1);
        if (!linha.pct.isEmpty()) {
            auto* pct = new _Texto(fonteDosControles(11.5, 600, true),
                                   linha.cheia ? &Cores::vermelho : &Cores::texto);
            pct->definirTexto(linha.pct);
            pct->setObjectName(u"pct"_s);
            pct->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            topo->addWidget(pct);
        }
        m_coluna->addLayout(topo);
        m_coluna->addSpacing(5);
        auto* barra = new Barra(
            {.fracao = linha.fracao, .altura = 5, .aurora = true, .semAlerta = linha.saldo});
        barra->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_coluna->addWidget(barra);
        if (!linha.nota.isEmpty()) {
            m_coluna->addSpacing(4);
            auto* n = new _Texto(fonteDosControles(10.5), &Cores::texto3);
            n->definirTexto(linha.nota);
            m_coluna->addWidget(n);
        }
    }
    if (!m_nota.isEmpty()) {
        m_coluna->addSpacing(6);
        // Unlike the one-line texts above, the note may wrap to a second line.
        auto* n = new _Texto(fonteDosControles(10.5, 400, true), &Cores::texto2, 2, 1.35);
        n->definirTexto(m_nota);
        n->setObjectName(u"nota"_s);
        m_coluna->addWidget(n);
    }
}
