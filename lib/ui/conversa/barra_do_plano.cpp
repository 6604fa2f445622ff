/*
 * Draws a plan as a foldable block: a header with the progress and the current entry, and below it
 * one row per entry. New entries, a fold and a change of theme all lead to _desenhar, which counts
 * the entries, throws the old rows away, builds new ones and asks for a new layout. paintEvent
 * adds only the frame and the focus ring, behind the child widgets. Since rows are rebuilt, the
 * pointers that linhas() gives hold only until the next redraw.
 */
#include "ui/conversa/barra_do_plano.h"

#include "nucleo/cores.h"
#include "nucleo/textos.h"
#include "ui/conversa/cabecalho_dobravel.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Compared with each entry's `estado`. A state that is none of these three is handled as still to
// do: it counts as active and gets the empty circle.
const QString _concluida = QStringLiteral("completed");
const QString _emCurso = QStringLiteral("in_progress");
const QString _cancelada = QStringLiteral("cancelled");

// The rows' status icons, drawn only here.
QIcon _checkContorno() {
    return Icones::deTraco(R"(<circle cx="12" cy="12" r="9"/><path d="M8.5 12.5l2.5 2.5 4.5-5"/>)");
}
QIcon _radioCheio() {
    return Icones::deTraco(
        R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4.5" fill="#000"/>)");
}
QIcon _radioVazio() {
    return Icones::deTraco(R"(<circle cx="12" cy="12" r="9"/>)");
}

// Only the label's own palette changes. RotuloCortado takes its pen from the same WindowText role,
// so this works for it too.
void _corDoTexto(QLabel* l, const QColor& cor) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, cor);
    l->setPalette(p);
}

} // namespace

IconeDoPlano::IconeDoPlano(qreal tamanho, QWidget* pai) : QWidget(pai), _tamanho(tamanho) {
    // Rounded up so that a fractional size is not cut at the edge: 12.5 gives a widget of 13 px,
    // with the icon still painted at 12.5.
    const int lado = int(std::ceil(tamanho));
    setFixedSize(lado, lado);
}

void IconeDoPlano::definir(const QString& nome, const QIcon& icone, const QColor& cor) {
    _nome = nome;
    _icone = icone;
    _cor = cor;
    update();
}

QSize IconeDoPlano::sizeHint() const {
    const int lado = int(std::ceil(_tamanho));
    return {lado, lado};
}

void IconeDoPlano::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pintarIcone(p, _icone, QRectF(0, 0, _tamanho, _tamanho), _cor);
}

RotuloCortado::RotuloCortado(QWidget* pai) : QLabel(pai) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout ignores the text's width, and minimumSizeHint allows zero, so a long text cannot
    // widen the bar; it gets the width left over and is cut to it when painted.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize RotuloCortado::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void RotuloCortado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    // Cut on each paint against the present width, so a resize needs no new text. TextSingleLine
    // keeps line breaks in the text from starting a second line.
    const QString cortado = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    p.drawText(area, int(alignment()) | Qt::TextSingleLine, cortado);
}

BarraDoPlano::BarraDoPlano(const QList<EntradaDoPlano>& entradas, QWidget* pai) : QWidget(pai) {
    auto* externo = new QVBoxLayout(this);
    externo->setContentsMargins(0, 0, 0, 0);
    externo->setSpacing(0);
    _caixa = new QWidget(this);
    externo->addWidget(_caixa);
    auto* coluna = new QVBoxLayout(_caixa);
    // Leaves 1 px on each side for the border that paintEvent draws along the edge of _caixa.
    coluna->setContentsMargins(1, 1, 1, 1);
    coluna->setSpacing(0);

    _cabecalho = new QWidget(_caixa);
    auto* linha = montarCabecalhoDobravel(_cabecalho, this, [this] { alternar(); });
    _icone = new IconeDoPlano(14, _cabecalho);
    _rotulo = new QLabel(_cabecalho);
    _rotulo->setTextFormat(Qt::PlainText);
    _rotulo->setFont(fonteDosControles(11.5, 400, true));
    _resumo = new RotuloCortado(_cabecalho);
    _resumo->setFont(fonteDosControles(11, 400, true));
    _seta = new IconeDoPlano(16, _cabecalho);
    linha->addWidget(_icone, 0, Qt::AlignVCenter);
    linha->addSpacing(8);
    linha->addWidget(_rotulo, 0, Qt::AlignVCenter);
    linha->addSpacing(8);
    // The summary alone stretches, which keeps the arrow at the right end even when the summary is
    // empty.
    linha->addWidget(_resumo, 1, Qt::AlignVCenter);
    linha->addSpacing(8);
    linha->addWidget(_seta, 0, Qt::AlignVCenter);
    coluna->addWidget(_cabecalho);

    _lista = new QWidget(_caixa);
    _layoutDaLista = new QVBoxLayout(_lista);
    _layoutDaLista->setContentsMargins(12, 0, 12, 10);
    _layoutDaLista->setSpacing(4);
    coluna->addWidget(_lista);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Set once the widgets exist, because _desenhar fills them.
    _entradas = entradas;
    _desenhar();
}

void BarraDoPlano::definirEntradas(const QList<EntradaDoPlano>& entradas) {
    // The fold is kept when the new list has as many entries as the last one; see the test on
    // _contadas in _desenhar.
    _entradas = entradas;
    _desenhar();
}

void BarraDoPlano::alternar() {
    _aberto = !_aberto;
    _desenhar();
}

void BarraDoPlano::_desenhar() {
    const Cores& c = Tema::de(this);
    // Kept so that event() can tell a change of theme by comparing addresses.
    _cores = &c;
    qsizetype ativas = 0;
    qsizetype feitas = 0;
    const EntradaDoPlano* atual = nullptr;
    for (const EntradaDoPlano& e : _entradas) {
        if (e.estado == _cancelada)
            continue;
        ++ativas;
        // Only completed entries count as done here; cancelled ones have left the plan.
        if (e.estado == _concluida)
            ++feitas;
        // The first entry in progress is the one the header names. The pointer stays good because
        // _entradas is not changed while this method runs.
        if (!atual && e.estado == _emCurso)
            atual = &e;
    }
    for (const auto& [icone, texto] : _linhas)
        delete icone->parentWidget();
    _linhas.clear();
    if (ativas == 0) {
        // Forgetting the count makes the next plan open unfolded, even one with as many entries as
        // the plan that went away.
        _contadas = 0;
        _mostrada = false;
        _caixa->hide();
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->invalidate();
        updateGeometry();
        return;
    }
    _mostrada = true;
    _caixa->show();
    layout()->setContentsMargins(0, 0, 0, 10);
    // All entries are counted here, cancelled ones too: cancelling one of three leaves the size at
    // 3 and the fold as the user left it, while a fourth entry unfolds the list.
    if (_entradas.size() != _contadas) {
        _contadas = int(_entradas.size());
        _aberto = true;
    }
    // At least one entry is active at this point, so 0 of 0 cannot pass for a finished plan. With
    // four entries, one cancelled and two completed, the header shows 2/3.
    const bool tudo = feitas == ativas;

    if (tudo)
        _icone->definir(QStringLiteral("check"), Icones::checkCheio(), c.verde);
    else
        _icone->definir(QStringLiteral("checklist"), Icones::checklist(), c.azul);
    _rotulo->setText(T::x(QStringLiteral("plano_rotulo")) + QLatin1Char(' ') +
                     QString::number(feitas) + QLatin1Char('/') + QString::number(ativas));
    _corDoTexto(_rotulo, c.texto);
    const QString ponto = QStringLiteral("\u00b7 ");
    // With an entry in progress not everything can be done, so the first two cases exclude each
    // other; entries merely waiting leave the summary empty.
    if (atual) {
        _resumo->setText(ponto + atual->conteudo);
        _corDoTexto(_resumo, c.texto2);
    } else if (tudo) {
        _resumo->setText(ponto + T::x(QStringLiteral("plano_concluido")));
        _corDoTexto(_resumo, c.texto3);
    } else {
        _resumo->clear();
    }
    definirSetaDobravel(_seta, _aberto, c);
    // Built after both labels are set. The summary's text() is whole even when it is painted cut,
    // so the accessible name has all of it.
    _cabecalho->setAccessibleName(_rotulo->text() + QLatin1Char(' ') + _resumo->text());

    _lista->setVisible(_aberto);
    if (_aberto) {
        for (const EntradaDoPlano& e : _entradas) {
            auto* linha = new QWidget(_lista);
            auto* l = new QHBoxLayout(linha);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(7);
            auto* icone = new IconeDoPlano(12, linha);
            auto* texto = new QLabel(linha);
            texto->setTextFormat(Qt::PlainText);
            texto->setWordWrap(true);
            texto->setText(e.conteudo);
            // A font of the row's own, so that striking out a cancelled entry does not reach the
            // other rows.
            QFont fonte = fonteDosControles(11, 400, true);
            QColor corDoTexto = c.texto2;
            if (e.estado == _concluida) {
                icone->definir(QStringLiteral("check_contorno"), _checkContorno(), c.verde);
                corDoTexto = c.texto3;
            } else if (e.estado == _emCurso) {
                icone->definir(QStringLiteral("radio_cheio"), _radioCheio(), c.azul);
            } else if (e.estado == _cancelada) {
                icone->definir(QStringLiteral("cruz"), Icones::cruz(), c.texto3);
                corDoTexto = c.texto3;
                fonte.setStrikeOut(true);
            } else {
                icone->definir(QStringLiteral("radio_vazio"), _radioVazio(), c.texto3);
            }
            texto->setFont(fonte);
            _corDoTexto(texto, corDoTexto);
            // One line is 11 × 1.45 px tall; the icon sits centred on the first line.
            const int alturaDaLinha = int(std::round(11 * 1.45));
            texto->setMinimumHeight(alturaDaLinha);
            auto* coluna = new QVBoxLayout;
            // 11 × 1.45 = 15.95 rounds to 16, so the 12 px icon starts (16 - 12) / 2 = 2 px down.
            // The stretch below it holds it there when the text wraps to more lines.
            coluna->setContentsMargins(0, (alturaDaLinha - 12) / 2, 0, 0);
            coluna->addWidget(icone);
            coluna->addStretch();
            l->addLayout(coluna);
            l->addWidget(texto, 1);
            _layoutDaLista->addWidget(linha);
            _linhas.append({icone, texto});
        }
    }
    // Sizes read right after a change already see the fold.
    _caixa->layout()->invalidate();
    _caixa->updateGeometry();
    layout()->invalidate();
    updateGeometry();
    update();
}

bool BarraDoPlano::event(QEvent* e) {
    // Events that may bring a new theme can arrive without the colours differing; rows are rebuilt
    // only when another set of colours is in force.
    if (temaPodeTerMudado(e) && &Tema::de(this) != _cores)
        _desenhar();
    return QWidget::event(e);
}

void BarraDoPlano::paintEvent(QPaintEvent*) {
    // The hidden box keeps its old geometry, so without this test a frame could be painted for an
    // empty plan.
    if (!_mostrada)
        return;
    const Cores& c = Tema::de(this);
    QPainter p(this);
    const QRectF caixa = QRectF(_caixa->geometry());
    pintarCaixa(p, caixa, 13, c.escuro ? c.fundoElevado : c.superficie, c.linha, 1);
    if (_cabecalho->hasFocus()) {
        // The focus ring: the header's row inside the block.
        pintarFocoDoCabecalho(p, QRectF(_cabecalho->geometry().translated(_caixa->pos())), 10, c);
    }
}
