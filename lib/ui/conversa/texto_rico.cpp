#include "ui/conversa/texto_rico.h"

#include "nucleo/cores.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A character format of a family, a size in pixels, a CSS weight and a colour.
QTextCharFormat _formato(qreal tamanho, int peso, bool mono, const QColor& cor) {
    QTextCharFormat f;
    f.setFont(fonteDosControles(tamanho, peso, mono), QTextCharFormat::FontPropertiesAll);
    f.setForeground(cor);
    return f;
}

// Lines of `tamanho` × `altura` pixels: the line height of a paragraph style.
QTextBlockFormat _blocoDeLinhas(qreal tamanho, qreal altura) {
    QTextBlockFormat b;
    b.setLineHeight(std::round(tamanho * altura), QTextBlockFormat::FixedHeight);
    return b;
}

// Starts `texto` over with one block of `formato`, inserting plain characters only.
QTextCursor _comecar(TextoDeBloco* texto, const QTextBlockFormat& formato) {
    QTextDocument* doc = texto->document();
    doc->clear();
    doc->setDocumentMargin(0);
    QTextCursor c(doc);
    c.setBlockFormat(formato);
    return c;
}

// The column's gaps around each kind of block; a piece that goes on has none below it.
QMargins _margens(const BlocoRico& bloco) {
    if (bloco.tipo == TipoDeBloco::titulo)
        return {0, 4, 0, 8};
    return {0, 0, 0, bloco.continua ? 0 : 10};
}

// How much lower Qt sets the text of a line of `altura` pixels than a line box that shares the
// extra height above and below the font (as the sizes given assume): Qt puts the baseline at
// four fifths of a fixed line height.
qreal _descidaDoQt(const QFont& fonte, qreal altura) {
    const QFontMetricsF m(fonte);
    const qreal comoCaixa = (altura - (m.ascent() + m.descent())) / 2 + m.ascent();
    return altura * 4 / 5 - comoCaixa;
}

// The list's dot: a circle of 4 px, 7 px from the row's top and 9 px before the text; moved
// with the text where Qt sets it lower.
class _Ponto : public QWidget {
public:
    _Ponto(const QColor& cor, qreal descida, QWidget* pai)
        : QWidget(pai), _cor(cor), _topo(7 + descida) {
        setFixedWidth(4 + 9);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_cor);
        p.drawEllipse(QRectF(0, _topo, 4, 4));
    }

private:
    QColor _cor;
    qreal _topo;
};

// The code block's box: a 1-px line-coloured border, radius 10, the raised colour in the dark
// palette and the surface-high one in the light palette, 12 px inside.
// A block in pieces is one box: a piece that follows another is open at its top, one that
// goes on is open at its bottom (the box is drawn past the open side and clipped).
class _CaixaDeCodigo : public QWidget {
public:
    _CaixaDeCodigo(const Cores& cores, bool segue, bool continua, QWidget* pai)
        : QWidget(pai), _fundo(cores.escuro ? cores.fundoElevado : cores.superficieAlta),
          _borda(cores.linha), _segue(segue), _continua(continua) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int fora = 12;
        pintarCaixa(p, QRectF(rect()).adjusted(0, _segue ? -fora : 0, 0, _continua ? fora : 0), 10,
                    _fundo, _borda, 1);
    }

private:
    QColor _fundo;
    QColor _borda;
    bool _segue;
    bool _continua;
};

} // namespace

TextoRico::TextoRico(const QString& texto, qreal tamanho, QWidget* pai)
    : QWidget(pai), _texto(texto), _tamanho(tamanho), _colunaDosBlocos(new ColunaSemAperto),
      _vistas(this, _colunaDosBlocos, 0),
      _aosPoucos(this, vistasPorPasso, msPorPasso, [this] { _continuar(); }) {
    // Nothing painted of its own: growing at its end repaints only the new part.
    setAttribute(Qt::WA_StaticContents);
    auto* coluna = new ColunaSemAperto(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    coluna->addLayout(_colunaDosBlocos);
    _colunaDosBlocos->setContentsMargins(0, 0, 0, 0);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    _reconstruir(true);
}

void TextoRico::definirTexto(const QString& texto) {
    if (texto == _texto)
        return;
    const QString anterior = std::exchange(_texto, texto);
    _reconstruir(false, anterior);
}

void TextoRico::definirTamanho(qreal tamanho) {
    if (tamanho == _tamanho)
        return;
    _tamanho = tamanho;
    _reconstruir(true);
}

QList<TextoDeBloco*> TextoRico::textosDoBloco(int i) const {
    if (i < 0 || i >= _vistas.tamanho())
        return {};
    if (auto* texto = qobject_cast<TextoDeBloco*>(_vistas.at(i)))
        return {texto};
    return _vistas.at(i)->findChildren<TextoDeBloco*>();
}

int TextoRico::heightForWidth(int largura) const {
    return layout()->totalHeightForWidth(largura);
}

bool TextoRico::event(QEvent* e) {
    if (temaPodeTerMudado(e) && &Tema::de(this) != _cores)
        _reconstruir(true);
    return QWidget::event(e);
}

void TextoRico::_reconstruir(bool tudo, const QString& anterior) {
    // A block read from the keyboard while the reply grows keeps the focus in its new view.
    ManterFoco foco(this);
    const Cores& cores = Tema::de(this);
    tudo = tudo || &cores != _cores;
    _cores = &cores;
    // A text that grew at its end keeps every block before its last one: only the rest is
    // parsed again, from a line's start (a piece may start inside a long line).
    qsizetype mantidos = 0;
    if (!tudo && !_blocos.isEmpty() && _texto.startsWith(anterior)) {
        mantidos = _blocos.size() - 1;
        while (mantidos > 0 && _texto.at(_inicios[mantidos] - 1) != QLatin1Char('\n'))
            --mantidos;
    }
    const bool emCodigo = mantidos > 0 && _blocos[mantidos - 1].tipo == TipoDeBloco::codigo &&
                          _blocos[mantidos - 1].continua;
    BlocosDoTexto cauda =
        analisarTextoRicoDesde(_texto, mantidos > 0 ? _inicios[mantidos] : 0, _limite, emCodigo);
    QList<BlocoRico> antigos = std::move(_blocos);
    _blocos = antigos.mid(0, mantidos);
    _blocos.append(std::move(cauda.blocos));
    _inicios.resize(mantidos);
    _inicios.append(std::move(cauda.inicios));
    // Views for the blocks that start before the limit (the first one always): one long line
    // is read whole and may give more pieces than a page holds.
    qsizetype total = 0;
    qsizetype textos = 0;
    while (total < _blocos.size() &&
           (total == 0 || (_inicios[total] < _limite && textos < _limiteDeVistas))) {
        textos += std::max<qsizetype>(1, _blocos[total].itens.size());
        ++total;
    }
    _textosMostrados = textos;
    _lido = total < _blocos.size() ? _inicios[total] : cauda.lido;
    _aMostrar = total;
    _vistas.segurar();
    // Every view is made again (another palette or size): a pass's worth now, the rest in the
    // passes that follow, as at the first build.
    if (tudo)
        while (_vistas.tamanho() > vistasPorPasso)
            _vistas.tirarUltimo()->deleteLater();
    // Blocks equal to the ones shown keep their views; the rest are built again.
    // Blocks read before but not shown yet get their views now too.
    for (qsizetype i = std::min(mantidos, _vistas.tamanho()); i < total; ++i) {
        const bool comoAntes = !tudo && i < _vistas.tamanho() && i < antigos.size() &&
                               (i == 0 || antigos[i - 1].continua == _blocos[i - 1].continua);
        if (comoAntes && antigos[i] == _blocos[i])
            continue;
        // A streamed block that grew keeps its view and is told the change.
        if (comoAntes && _emLugar(i, antigos[i], cores))
            continue;
        if (i >= _vistas.tamanho()) {
            // A first build makes a pass's count of views at once, as its holder measures it
            // then; views that come by growth, or later, come by time.
            _acrescentarVistas(cores, _vistas.tamanho() > 0);
            break;
        }
        _vistas.trocar(i, _vista(i, cores))->deleteLater();
    }
    while (_vistas.tamanho() > total)
        _vistas.tirarUltimo()->deleteLater();
    _vistas.soltar();
    _atualizarBotao();
    updateGeometry();
}

void TextoRico::_acrescentarVistas(const Cores& cores, bool porTempo) {
    // Paced by time as well as by count: a text view costs from a fraction of a millisecond to
    // a few, by machine and by text, and a streamed update that brings many paragraphs must
    // still leave most of its frame to the rest of the window.
    _aosPoucos.fazer(
        porTempo, [this] { return _vistas.tamanho() < _aMostrar; },
        [&] { _vistas.acrescentar(_vista(_vistas.tamanho(), cores)); });
}

void TextoRico::_continuar() {
    if (completo() || !_cores)
        return;
    _vistas.segurar();
    _acrescentarVistas(*_cores, true);
    _vistas.soltar();
    updateGeometry();
}

bool TextoRico::dobrado() const {
    return !QStringView(_texto).mid(_lido).trimmed().isEmpty();
}

Botao* TextoRico::botaoMais() const {
    return _mais && !_mais->isHidden() ? _mais : nullptr;
}

void TextoRico::mostrarMais() {
    if (!dobrado())
        return;
    _limite = _lido + porPagina;
    _limiteDeVistas = _textosMostrados + vistasPorPagina;
    _reconstruir(false, _texto);
}

void TextoRico::_atualizarBotao() {
    if (!dobrado()) {
        if (_mais && !_mais->isHidden()) {
            _mais->hide();
            layout()->invalidate();
        }
        return;
    }
    const QString rotulo =
        T::x(u"texto_mostrar_mais"_s, {{u"tamanho"_s, Fmt::bytes(_texto.size() - _lido)}});
    if (!_mais) {
        // One button for the whole life of the view: it keeps the focus across its presses.
        _mais = new Botao({.texto = rotulo,
                           .aoTocar = [this] { mostrarMais(); },
                           .tipo = TipoBotao::contorno,
                           .compacto = true},
                          this);
        static_cast<QVBoxLayout*>(layout())->addWidget(_mais, 0, Qt::AlignLeft);
    } else if (_mais->text() != rotulo) {
        _mais->setText(rotulo);
        _mais->updateGeometry();
    }
    if (_mais->isHidden()) {
        _mais->show();
        layout()->invalidate();
    }
}

TextoDeBloco* TextoRico::_linha(const QList<Trecho>& trechos, const Cores& cores) {
    auto* texto = new TextoDeBloco(true);
    _preencher(texto, nullptr, trechos, cores);
    return texto;
}

void TextoRico::_preencher(TextoDeBloco* texto, const QList<Trecho>* antes,
                           const QList<Trecho>& trechos, const Cores& cores) {
    const QTextCharFormat base = _formato(_tamanho, 400, false, cores.texto);
    QTextCharFormat negrito = base;
    negrito.setFontWeight(600);
    const QTextCharFormat codigo = _formato(13, 400, true, cores.azul);
    const auto formatoDe = [&](TipoDeTrecho tipo) -> const QTextCharFormat& {
        switch (tipo) {
        case TipoDeTrecho::negrito:
            return negrito;
        case TipoDeTrecho::codigo:
            return codigo;
        case TipoDeTrecho::simples:
            break;
        }
        return base;
    };
    // The runs shown begin the new ones (a streamed paragraph that grew): only the rest is
    // added, so the document lays out its last line again rather than the whole paragraph.
    qsizetype de = 0;
    qsizetype dentro = 0;
    bool crescer = antes && !antes->isEmpty() && antes->size() <= trechos.size();
    if (crescer) {
        const qsizetype ultimo = antes->size() - 1;
        for (qsizetype j = 0; crescer && j < ultimo; ++j)
            crescer = antes->at(j) == trechos.at(j);
        crescer = crescer && antes->at(ultimo).tipo == trechos.at(ultimo).tipo &&
                  trechos.at(ultimo).texto.startsWith(antes->at(ultimo).texto);
        de = ultimo;
        dentro = antes->at(ultimo).texto.size();
    }
    QTextCursor c(texto->document());
    if (crescer) {
        c.movePosition(QTextCursor::End);
    } else {
        c = _comecar(texto, _blocoDeLinhas(_tamanho, 1.55));
        c.setCharFormat(base);
        de = 0;
        dentro = 0;
    }
    for (qsizetype j = de; j < trechos.size(); ++j) {
        const Trecho& t = trechos.at(j);
        const QString resto = j == de && dentro > 0 ? t.texto.mid(dentro) : t.texto;
        if (!resto.isEmpty())
            c.insertText(resto, formatoDe(t.tipo));
    }
    texto->medirDeNovo();
}

bool TextoRico::_emLugar(qsizetype i, const BlocoRico& antigo, const Cores& cores) {
    const BlocoRico& bloco = _blocos.at(i);
    // Only the text of a paragraph or a code block changes in place: its margins and its box
    // follow whether it goes on, which must stay the same.
    if (antigo.tipo != bloco.tipo || antigo.continua != bloco.continua)
        return false;
    const QList<TextoDeBloco*> textos = textosDoBloco(int(i));
    if (textos.size() != 1)
        return false;
    TextoDeBloco* texto = textos.first();
    // The layouts from the text up to this view's own keep the heights they measured (and
    // the widgets between, their items' heights): they measure again now, not once the text's
    // own layout request has gone up to them.
    const auto medirAcima = [&] {
        for (QWidget* w = texto->parentWidget(); w && w != this; w = w->parentWidget()) {
            if (QLayout* l = w->layout())
                l->invalidate();
            w->updateGeometry();
        }
        // A layout inside another is not told by its parent's invalidation.
        _colunaDosBlocos->invalidate();
        layout()->invalidate();
    };
    switch (bloco.tipo) {
    case TipoDeBloco::paragrafo:
        if (antigo.trechos.size() != 1 || bloco.trechos.size() != 1)
            return false;
        _preencher(texto, &antigo.trechos.first(), bloco.trechos.first(), cores);
        medirAcima();
        return true;
    case TipoDeBloco::codigo: {
        const QTextCharFormat formato = _formato(12.5, 400, true, cores.texto);
        QTextCursor c(texto->document());
        if (bloco.texto.startsWith(antigo.texto)) {
            c.movePosition(QTextCursor::End);
            c.insertText(bloco.texto.mid(antigo.texto.size()), formato);
        } else {
            c = _comecar(texto, _blocoDeLinhas(12.5, 1.5));
            c.insertText(bloco.texto, formato);
        }
        texto->medirDeNovo();
        medirAcima();
        return true;
    }
    case TipoDeBloco::titulo:
    case TipoDeBloco::lista:
        break;
    }
    return false;
}

QWidget* TextoRico::_vista(qsizetype i, const Cores& cores) {
    const BlocoRico& bloco = _blocos.at(i);
    // The piece after one that goes on.
    const bool segue = i > 0 && _blocos.at(i - 1).continua;
    // Each text is told the width it will get, less what stands beside it: it is measured at
    // its width before it shows, and a guessed width would lay its text out once for nothing.
    // The column is this view's width once it shows (it has no margins; the column's own
    // geometry is cleared whenever its layout is invalidated); before, its width is no one's.
    const int coluna = isVisible() ? width() : 0;
    const auto naLargura = [coluna](TextoDeBloco* t, int recuo) {
        if (coluna > recuo)
            t->resize(coluna - recuo, t->height());
        return t;
    };
    // A paragraph or a heading is its text alone, its gaps as the text's margins: most of a
    // reply's views are these, and a holder and a layout each would double what they cost.
    if (bloco.tipo == TipoDeBloco::paragrafo || bloco.tipo == TipoDeBloco::titulo) {
        TextoDeBloco* texto = nullptr;
        if (bloco.tipo == TipoDeBloco::paragrafo) {
            texto = _linha(bloco.trechos.value(0), cores);
        } else {
            texto = new TextoDeBloco(false);
            QTextCursor c = _comecar(texto, _blocoDeLinhas(15.5, 1.35));
            c.insertText(bloco.texto, _formato(15.5, 600, false, cores.texto));
            texto->medirDeNovo();
        }
        texto->setContentsMargins(_margens(bloco));
        return naLargura(texto, 0);
    }
    auto* vista = new QWidget;
    auto* l = new QVBoxLayout(vista);
    l->setContentsMargins(_margens(bloco));
    l->setSpacing(0);
    switch (bloco.tipo) {
    case TipoDeBloco::paragrafo:
    case TipoDeBloco::titulo:
        break;
    case TipoDeBloco::lista: {
        const qreal descida =
            _descidaDoQt(fonteDosControles(_tamanho), std::round(_tamanho * 1.55));
        for (const QList<Trecho>& item : bloco.trechos) {
            auto* linha = new QHBoxLayout;
            linha->setContentsMargins(0, 0, 0, 4);
            linha->setSpacing(0);
            linha->addWidget(new _Ponto(cores.texto3, descida, vista));
            linha->addWidget(naLargura(_linha(item, cores), 4 + 9), 1);
            l->addLayout(linha);
        }
        break;
    }
    case TipoDeBloco::codigo: {
        auto* caixa = new _CaixaDeCodigo(cores, segue, bloco.continua, vista);
        auto* dentro = new QVBoxLayout(caixa);
        dentro->setContentsMargins(12, segue ? 0 : 12, 12, bloco.continua ? 0 : 12);
        auto* texto = new TextoDeBloco(true);
        QTextCursor c = _comecar(texto, _blocoDeLinhas(12.5, 1.5));
        c.insertText(bloco.texto, _formato(12.5, 400, true, cores.texto));
        texto->medirDeNovo();
        dentro->addWidget(naLargura(texto, 2 * 12));
        l->addWidget(caixa);
        break;
    }
    }
    return vista;
}
