#include "ui/conversa/disposicao_sob_demanda.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Fixo = qint64;

// As Qt's fixed point takes a real: truncated.
Fixo _fixo(qreal r) {
    return Fixo(r * 64);
}

qreal _real(Fixo f) {
    return qreal(f) / 64;
}

// How a line of a block advances, as Qt's document layout places it: the line's height and the
// bottom it reaches (both from the block's line height rule), and how much higher than its slot
// it is set (a fixed line height puts the baseline at four fifths of the line).
struct _Passo {
    Fixo ajuste = 0;
    Fixo altura = 0;
    Fixo fundo = 0;
};

_Passo _passoDa(const QTextBlockFormat& f, const QTextLine& l) {
    _Passo p;
    const qreal bruta = std::ceil(l.ascent() + l.descent() + l.leading());
    p.altura = _fixo(f.lineHeight(bruta, 1));
    p.fundo = _fixo(f.lineHeight(l.height(), 1));
    const int tipo = f.lineHeightType();
    if (tipo == QTextBlockFormat::FixedHeight)
        p.ajuste = _fixo(l.ascent() + std::max<qreal>(l.leading(), 0)) - (p.altura * 4) / 5;
    else if (tipo == QTextBlockFormat::MinimumHeight)
        p.ajuste = _fixo(l.height()) - p.altura;
    return p;
}

// The layout's lines at `largura`, from `y` (from the block's top); where the next line would
// go. `fundo`: the last line's bottom; `ultima`: where the last line's slot starts.
Fixo _linhas(QTextLayout& tl, const QTextBlockFormat& f, qreal largura, Fixo y, Fixo* fundo,
             Fixo* ultima = nullptr) {
    Fixo base = y;
    Fixo inicioDaUltima = y;
    tl.beginLayout();
    while (true) {
        QTextLine l = tl.createLine();
        if (!l.isValid())
            break;
        l.setLeadingIncluded(true);
        l.setLineWidth(largura);
        const _Passo p = _passoDa(f, l);
        l.setPosition(QPointF(0, _real(y - p.ajuste)));
        inicioDaUltima = y;
        base = y + p.fundo;
        y += p.altura;
    }
    tl.endLayout();
    *fundo = base;
    if (ultima)
        *ultima = inicioDaUltima;
    return y;
}

Qt::Alignment _alinhamentoVisual(Qt::LayoutDirection direcao, Qt::Alignment a) {
    if (!(a & Qt::AlignHorizontal_Mask))
        a |= Qt::AlignLeading;
    if (!(a & Qt::AlignAbsolute) && (a & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direcao == Qt::RightToLeft)
            a ^= (Qt::AlignLeft | Qt::AlignRight);
        a |= Qt::AlignAbsolute;
    }
    return a;
}

// The text option a block is laid out with, as Qt's document layout gives it.
QTextOption _opcaoDo(const QTextDocument* doc, const QTextBlock& b) {
    QTextOption o = doc->defaultTextOption();
    const Qt::LayoutDirection direcao = b.textDirection();
    o.setTextDirection(direcao);
    const QTextBlockFormat f = b.blockFormat();
    o.setTabs(f.tabPositions());
    Qt::Alignment a = doc->defaultTextOption().alignment();
    if (f.hasProperty(QTextFormat::BlockAlignment))
        a = f.alignment();
    o.setAlignment(_alinhamentoVisual(direcao, a));
    if (f.nonBreakableLines() || doc->pageSize().width() < 0)
        o.setWrapMode(QTextOption::ManualWrap);
    return o;
}

// The average advance of running text in `fonte`, and its line's natural height.
std::pair<qreal, qreal> _medidasDa(const QFont& fonte) {
    static QHash<QString, std::pair<qreal, qreal>> guardadas;
    const QString chave = fonte.key();
    if (const auto it = guardadas.constFind(chave); it != guardadas.cend())
        return *it;
    const QFontMetricsF m(fonte);
    static const QString amostra = QStringLiteral(
        "The quick brown fox jumps over the lazy dog; a paragraph, with words of each length. ");
    const std::pair<qreal, qreal> medidas{m.horizontalAdvance(amostra) / amostra.size(),
                                          std::ceil(m.ascent() + m.descent() + m.leading())};
    guardadas.insert(chave, medidas);
    return medidas;
}

// Where a piece that would end at `alvo` ends: at the last place before it where a line may
// break (the lines before it are then those of the whole text), else between two graphemes.
int _corte(const QString& texto, int inicio, int alvo) {
    const int de = std::max(inicio + 1, alvo - 512);
    const int ate = std::min<int>(int(texto.size()), alvo + 32);
    for (const auto tipo : {QTextBoundaryFinder::Line, QTextBoundaryFinder::Grapheme}) {
        QTextBoundaryFinder f(tipo, texto.constData() + de, ate - de);
        f.setPosition(alvo - de);
        const qsizetype p = f.isAtBoundary() ? alvo - de : f.toPreviousBoundary();
        // The window's own start is no boundary of the text.
        if (p > 0)
            return de + int(p);
    }
    return texto.at(alvo - 1).isHighSurrogate() ? alvo - 1 : alvo;
}

} // namespace

DisposicaoSobDemanda::DisposicaoSobDemanda(QTextDocument* doc)
    : QAbstractTextDocumentLayout(doc) {}

DisposicaoSobDemanda::~DisposicaoSobDemanda() = default;

DisposicaoSobDemanda* disporSobDemanda(QTextDocument* doc) {
    // Looked for among its children: asking the document for its layout would make Qt's own.
    if (auto* d = doc->findChild<DisposicaoSobDemanda*>(QString(), Qt::FindDirectChildrenOnly))
        return d;
    auto* d = new DisposicaoSobDemanda(doc);
    doc->setDocumentLayout(d);
    return d;
}

QTextBlock DisposicaoSobDemanda::_blocoNo(qsizetype i) const {
    return document()->findBlockByNumber(int(i));
}

qreal DisposicaoSobDemanda::_larguraDasLinhas() const {
    // No width: lines are not wrapped (the option says so); Qt gives them all the room there is.
    return _largura < 0 ? qreal(1 << 24) : std::max<qreal>(0, _largura - 2 * _real(_margem()));
}

DisposicaoSobDemanda::Fixo DisposicaoSobDemanda::_margem() const {
    return _fixo(document()->documentMargin());
}

DisposicaoSobDemanda::Fixo DisposicaoSobDemanda::_estimar(const QTextBlock& b,
                                                          qreal largura) const {
    // The metrics of its first run's font and its line height: the blocks of a long document
    // mostly share their formats, so the last ones are kept.
    const int formato = b.begin().atEnd() ? b.charFormatIndex()
                                          : b.begin().fragment().charFormatIndex();
    if (formato != _medidasGuardadas.formato || b.blockFormatIndex() != _medidasGuardadas.bloco) {
        const QTextCharFormat f =
            b.begin().atEnd() ? b.charFormat() : b.begin().fragment().charFormat();
        const auto [avanco, natural] = _medidasDa(f.font().resolve(document()->defaultFont()));
        _medidasGuardadas = {.formato = formato,
                             .bloco = b.blockFormatIndex(),
                             .avanco = avanco,
                             .linha = _fixo(b.blockFormat().lineHeight(natural, 1))};
    }
    const qreal avanco = _medidasGuardadas.avanco;
    const Fixo linha = _medidasGuardadas.linha;
    const qreal util = largura < 0 ? 0 : std::max<qreal>(1, largura - 2 * document()->documentMargin());
    const qsizetype caracteres = std::max(0, b.length() - 1);
    // Words wrapped whole leave part of each line empty.
    const qsizetype linhas =
        util <= 0 ? 1 : std::max<qsizetype>(1, qsizetype(std::ceil(caracteres * avanco * 1.05 / util)));
    return linha * linhas;
}

DisposicaoSobDemanda::Fixo DisposicaoSobDemanda::_estimado(qsizetype i, const QTextBlock& b) const {
    const Bloco& bloco = _blocos[size_t(i)];
    const Fixo aqui = _estimar(b, _largura);
    if (bloco.alturaAntes < 0)
        return aqui;
    // Measured at another width: that height, scaled as the estimates scale.
    const Fixo antes = _estimar(b, bloco.larguraAntes);
    return antes > 0 ? Fixo(double(bloco.alturaAntes) * double(aqui) / double(antes)) : aqui;
}

void DisposicaoSobDemanda::_sincronizar() const {
    if (_sincronizado)
        return;
    const qsizetype total = document()->blockCount();
    qsizetype de = std::min<qsizetype>(qsizetype(_blocos.size()), total);
    // Blocks whose height waits for an estimate (all of them after a change of width).
    qsizetype primeiro = de;
    for (qsizetype i = 0; i < de; ++i)
        if (_blocos[size_t(i)].altura < 0) {
            primeiro = i;
            break;
        }
    _blocos.resize(size_t(total));
    QTextBlock b = _blocoNo(primeiro);
    for (qsizetype i = primeiro; i < total && b.isValid(); ++i, b = b.next()) {
        Bloco& bloco = _blocos[size_t(i)];
        if (i < de && bloco.altura >= 0)
            continue;
        bloco.altura = _estimado(i, b);
    }
    _topos.mudou(primeiro);
    _sincronizado = true;
}

void DisposicaoSobDemanda::documentChanged(int de, int tirados, int postos) {
    QTextDocument* doc = document();
    // Its default font may be another.
    _medidasGuardadas = {};
    const qreal largura = doc->pageSize().width();
    const bool soAMedida = de == 0 && tirados == 0 && postos == doc->characterCount();
    if (largura != _largura && soAMedida) {
        // Another width: every block is laid out again there; what was measured at the old
        // width stands for an estimate meanwhile.
        for (Bloco& b : _blocos) {
            if (b.medido || b.emPedacos) {
                b.alturaAntes = b.altura;
                b.larguraAntes = _largura;
            }
            b = Bloco{.altura = -1, .alturaAntes = b.alturaAntes, .larguraAntes = b.larguraAntes};
        }
        _largura = largura;
        _emUso.clear();
        _topos.todos();
        _sincronizado = false;
        return;
    }
    _largura = largura;
    // The blocks from the one changed on are read again.
    const QTextBlock b = doc->findBlock(de);
    const qsizetype primeiro =
        std::min<qsizetype>(b.isValid() ? b.blockNumber() : 0, qsizetype(_blocos.size()));
    _blocos.resize(size_t(primeiro));
    std::erase_if(_emUso, [&](const auto& u) { return u.first >= primeiro; });
    _topos.mudou(primeiro);
    _sincronizado = false;
}

void DisposicaoSobDemanda::_mudouAltura(qsizetype i, Fixo altura) const {
    Bloco& b = _blocos[size_t(i)];
    if (b.altura == altura)
        return;
    b.altura = altura;
    _topos.mudou(i);
}

void DisposicaoSobDemanda::_avisar() const {
    // Laid out on the way to drawing, hitting or moving: whoever shows the document measures
    // it again (not from a change of its contents, which it hears of itself).
    const Fixo total = _total();
    if (total == _totalAvisado)
        return;
    _totalAvisado = total;
    auto* eu = const_cast<DisposicaoSobDemanda*>(this);
    emit eu->documentSizeChanged(documentSize());
}

DisposicaoSobDemanda::Fixo DisposicaoSobDemanda::_topo(qsizetype i) const {
    _sincronizar();
    return _topos.ate(qsizetype(_blocos.size()), i,
                      [this](qsizetype k) { return _blocos[size_t(k)].altura; })[size_t(i)];
}

DisposicaoSobDemanda::Fixo DisposicaoSobDemanda::_total() const {
    _sincronizar();
    return _topo(qsizetype(_blocos.size()));
}

qsizetype DisposicaoSobDemanda::_blocoEm(Fixo y) const {
    const qsizetype n = qsizetype(_blocos.size());
    _topo(n);
    return _topos.itemEm(y, n);
}

void DisposicaoSobDemanda::_dispor(qsizetype i, Fixo ateY) const {
    _sincronizar();
    if (i < 0 || i >= qsizetype(_blocos.size()) || _blocos[size_t(i)].medido)
        return;
    const QTextBlock b = _blocoNo(i);
    if (b.length() - 1 <= longo || _largura < 0) {
        _disporInteiro(i, b);
        return;
    }
    Bloco& bloco = _blocos[size_t(i)];
    while (!bloco.pedacosCompletos) {
        if (ateY >= 0 && !bloco.pedacos.empty() &&
            bloco.pedacos.back().y + bloco.pedacos.back().altura > ateY)
            break;
        _disporPedaco(i, b);
    }
}

void DisposicaoSobDemanda::_disporInteiro(qsizetype i, const QTextBlock& b) const {
    QTextLayout* tl = b.layout();
    tl->setTextOption(_opcaoDo(document(), b));
    Fixo fundo = 0;
    const Fixo y = _linhas(*tl, b.blockFormat(), _larguraDasLinhas(), 0, &fundo);
    Bloco& bloco = _blocos[size_t(i)];
    bloco.medido = true;
    bloco.alturaAntes = -1;
    _mudouAltura(i, std::max(y, fundo));
}

std::unique_ptr<QTextLayout> DisposicaoSobDemanda::_layoutDoPedaco(const Bloco& bloco,
                                                                   const Pedaco& p,
                                                                   const QTextBlock& b) const {
    auto tl = std::make_unique<QTextLayout>(bloco.texto.mid(p.inicio, p.ate - p.inicio),
                                            document()->defaultFont());
    tl->setTextOption(_opcaoDo(document(), b));
    // The runs that reach into the piece, cut to it.
    QList<QTextLayout::FormatRange> formatos;
    auto it = std::partition_point(
        bloco.formatos.cbegin(), bloco.formatos.cend(),
        [&](const QTextLayout::FormatRange& f) { return f.start + f.length <= p.inicio; });
    for (; it != bloco.formatos.cend() && it->start < p.ate; ++it) {
        const int de = std::max(it->start, p.inicio);
        const int ate = std::min(it->start + it->length, p.ate);
        formatos.append({de - p.inicio, ate - de, it->format});
    }
    tl->setFormats(formatos);
    return tl;
}

bool DisposicaoSobDemanda::_disporPedaco(qsizetype i, const QTextBlock& b) const {
    Bloco& bloco = _blocos[size_t(i)];
    if (!bloco.emPedacos) {
        bloco.emPedacos = true;
        bloco.texto = b.text();
        bloco.formatos.clear();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            bloco.formatos.append({f.position() - b.position(), f.length(), f.charFormat()});
        }
        bloco.pedacos.clear();
    }
    const int n = int(bloco.texto.size());
    Pedaco p;
    if (!bloco.pedacos.empty()) {
        p.inicio = bloco.pedacos.back().fim;
        p.y = bloco.pedacos.back().y + bloco.pedacos.back().altura;
    }
    p.ate = std::min(n, p.inicio + porPedaco);
    if (p.ate < n)
        p.ate = _corte(bloco.texto, p.inicio, p.ate);
    p.layout = _layoutDoPedaco(bloco, p, b);
    Fixo fundo = 0;
    Fixo ultima = 0;
    const Fixo y = _linhas(*p.layout, b.blockFormat(), _larguraDasLinhas(), p.y, &fundo, &ultima);
    const int linhas = p.layout->lineCount();
    if (p.ate < n && linhas > 1) {
        // The last line was cut short by the piece's end: the next piece starts with it.
        p.fim = p.inicio + p.layout->lineAt(linhas - 1).textStart();
        p.altura = ultima - p.y;
    } else {
        p.fim = p.ate;
        p.altura = (p.ate == n ? std::max(y, fundo) : y) - p.y;
    }
    const bool completo = p.fim >= n;
    const Fixo feito = p.y + p.altura;
    bloco.pedacos.push_back(std::move(p));
    _usar(i, qsizetype(bloco.pedacos.size()) - 1);
    bloco.pedacosCompletos = completo;
    bloco.medido = completo;
    Fixo altura = feito;
    if (!completo) {
        // The rest at its estimated height: its characters' share of an estimate of the whole.
        const int resto = n - bloco.pedacos.back().fim;
        altura += Fixo(double(_estimar(b, _largura)) * resto / std::max(1, n));
    }
    bloco.alturaAntes = -1;
    _mudouAltura(i, altura);
    return completo;
}

void DisposicaoSobDemanda::_refazerLayout(Bloco& bloco, Pedaco& p, const QTextBlock& b) const {
    p.layout = _layoutDoPedaco(bloco, p, b);
    Fixo fundo = 0;
    _linhas(*p.layout, b.blockFormat(), _larguraDasLinhas(), p.y, &fundo);
}

void DisposicaoSobDemanda::_usar(qsizetype i, qsizetype pedaco) const {
    const std::pair<qsizetype, qsizetype> u{i, pedaco};
    std::erase(_emUso, u);
    _emUso.push_back(u);
    while (qsizetype(_emUso.size()) > pedacosGuardados) {
        const auto [bi, pi] = _emUso.front();
        _emUso.erase(_emUso.begin());
        if (bi < qsizetype(_blocos.size()) && pi < qsizetype(_blocos[size_t(bi)].pedacos.size()))
            _blocos[size_t(bi)].pedacos[size_t(pi)].layout.reset();
    }
}

void DisposicaoSobDemanda::draw(QPainter* pintor, const PaintContext& contexto) {
    _sincronizar();
    const qsizetype n = qsizetype(_blocos.size());
    if (n == 0)
        return;
    // No clip: all of it (Qt's layouts take an invalid clip so; a huge one overflows them).
    const QRectF recorte = contexto.clip;
    const Fixo m = _margem();
    const Fixo de = recorte.isValid() ? _fixo(recorte.top()) - m : 0;
    const Fixo ate = recorte.isValid() ? _fixo(recorte.bottom()) - m
                                       : std::numeric_limits<Fixo>::max() / 2;
    QElapsedTimer relogio;
    relogio.start();
    bool parou = false;
    for (qsizetype i = _blocoEm(de); i < n && _topo(i) <= ate; ++i) {
        Bloco& bloco = _blocos[size_t(i)];
        if (!bloco.medido) {
            const QTextBlock b = _blocoNo(i);
            if (b.length() - 1 <= longo || _largura < 0) {
                _disporInteiro(i, b);
            } else {
                // A long block's pieces in order up to the clip's bottom; those before the clip
                // a paint's worth at a time, so the window is not held by a paragraph of
                // megabytes shown from its middle.
                while (!bloco.pedacosCompletos) {
                    const Fixo feito =
                        bloco.pedacos.empty()
                            ? 0
                            : bloco.pedacos.back().y + bloco.pedacos.back().altura;
                    if (_topo(i) + feito > ate)
                        break;
                    if (_topo(i) + feito < de && relogio.elapsed() > msPorPintura) {
                        parou = true;
                        break;
                    }
                    _disporPedaco(i, b);
                }
            }
        }
        _drawBloco(pintor, contexto, i, _blocoNo(i), recorte);
        if (parou)
            break;
    }
    if (parou && !_continuarPedido) {
        _continuarPedido = true;
        QTimer::singleShot(0, this, [this] {
            _continuarPedido = false;
            emit update();
        });
    }
    _avisar();
}

void DisposicaoSobDemanda::_drawBloco(QPainter* pintor, const PaintContext& contexto,
                                      qsizetype i, const QTextBlock& b,
                                      const QRectF& recorte) const {
    Bloco& bloco = _blocos[size_t(i)];
    const qreal x0 = _real(_margem());
    const qreal topo = _real(_margem() + _topo(i));
    const int posicao = b.position();
    const int tamanho = b.length();
    QList<QTextLayout::FormatRange> selecoes;
    for (const Selection& s : contexto.selections) {
        const int de = s.cursor.selectionStart() - posicao;
        const int ate = s.cursor.selectionEnd() - posicao;
        if (de < tamanho && ate > 0 && ate > de)
            selecoes.append({de, ate - de, s.format});
    }
    const int cursor = contexto.cursorPosition - posicao;
    const QPen antes = pintor->pen();
    pintor->setPen(contexto.palette.color(QPalette::Text));
    if (!bloco.emPedacos) {
        QTextLayout* tl = b.layout();
        tl->setPosition(QPointF(x0, topo));
        tl->draw(pintor, QPointF(), selecoes, recorte);
        if (cursor >= 0 && cursor < tamanho)
            tl->drawCursor(pintor, QPointF(), cursor, 1);
        pintor->setPen(antes);
        return;
    }
    for (qsizetype k = 0; k < qsizetype(bloco.pedacos.size()); ++k) {
        Pedaco& p = bloco.pedacos[size_t(k)];
        // Its lines' band: what follows it is the next piece's, its text's last line included.
        // Lines are skipped by the clip Qt's layout is given (its selections then come out as in
        // one layout); the painter clips only a line set so high that it reaches into the band.
        QRectF faixa(-1e6, topo + _real(p.y), 2e6, _real(p.altura) - 0.01);
        if (recorte.isValid()) {
            if (!faixa.intersects(recorte))
                continue;
            faixa &= recorte;
        }
        if (!p.layout)
            _refazerLayout(bloco, p, b);
        _usar(i, k);
        // A selection as it reaches past the piece, not cut to it: Qt draws a line that a
        // selection goes through otherwise than one it starts or ends in.
        QList<QTextLayout::FormatRange> aqui;
        for (const QTextLayout::FormatRange& s : selecoes)
            if (s.start < p.ate && s.start + s.length > p.inicio)
                aqui.append({s.start - p.inicio, s.length, s.format});
        const int linhas = p.layout->lineCount();
        const bool cortada = p.fim < p.ate && linhas > 1;
        const bool alcanca =
            cortada && topo + p.layout->lineAt(linhas - 1).naturalTextRect().top() <
                           topo + _real(p.y + p.altura);
        if (alcanca) {
            pintor->save();
            pintor->setClipRect(QRectF(faixa.left(), topo + _real(p.y), faixa.width(),
                                       _real(p.altura)),
                                Qt::IntersectClip);
        }
        p.layout->draw(pintor, QPointF(x0, topo), aqui, faixa);
        const bool ultimo = k + 1 == qsizetype(bloco.pedacos.size()) && bloco.pedacosCompletos;
        if (cursor >= p.inicio && (cursor < p.fim || (ultimo && cursor <= p.ate)))
            p.layout->drawCursor(pintor, QPointF(x0, topo), cursor - p.inicio, 1);
        if (alcanca)
            pintor->restore();
    }
    pintor->setPen(antes);
}

int DisposicaoSobDemanda::_posicaoNoBloco(qsizetype i, const QTextBlock& b, const QPointF& ponto,
                                          Qt::HitTestAccuracy precisao) const {
    Bloco& bloco = _blocos[size_t(i)];
    QTextLayout* tl = nullptr;
    int inicio = 0;
    int linhas = 0;
    if (!bloco.emPedacos) {
        tl = b.layout();
        linhas = tl->lineCount();
    } else {
        if (bloco.pedacos.empty())
            return b.position();
        const Fixo y = _fixo(ponto.y());
        auto it = std::partition_point(bloco.pedacos.begin(), bloco.pedacos.end(),
                                       [&](const Pedaco& p) { return p.y + p.altura <= y; });
        if (it == bloco.pedacos.end())
            --it;
        if (!it->layout)
            _refazerLayout(bloco, *it, b);
        _usar(i, it - bloco.pedacos.begin());
        tl = it->layout.get();
        inicio = it->inicio;
        // Only the lines the piece keeps.
        linhas = tl->lineCount();
        while (linhas > 1 && tl->lineAt(linhas - 1).textStart() >= it->fim - it->inicio)
            --linhas;
    }
    int desvio = 0;
    bool exato = false;
    for (int k = 0; k < linhas; ++k) {
        const QTextLine l = tl->lineAt(k);
        const QRectF r = l.naturalTextRect();
        if (r.top() > ponto.y()) {
            desvio = std::min(desvio, l.textStart());
        } else if (r.bottom() <= ponto.y()) {
            desvio = std::max(desvio, l.textStart() + l.textLength());
        } else {
            exato = r.left() <= ponto.x() && r.right() >= ponto.x();
            desvio = l.xToCursor(ponto.x(), precisao == Qt::ExactHit
                                                ? QTextLine::CursorOnCharacter
                                                : QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    if (precisao == Qt::ExactHit && !exato)
        return -1;
    return b.position() + inicio + desvio;
}

int DisposicaoSobDemanda::hitTest(const QPointF& ponto, Qt::HitTestAccuracy precisao) const {
    _sincronizar();
    const qsizetype n = qsizetype(_blocos.size());
    if (n == 0)
        return precisao == Qt::ExactHit ? -1 : 0;
    const Fixo y = _fixo(ponto.y()) - _margem();
    if (y < 0)
        return precisao == Qt::ExactHit ? -1 : 0;
    qsizetype i = _blocoEm(y);
    _dispor(i, y - _topo(i));
    // Laid out, the block may end above the point.
    while (i + 1 < n && y >= _topo(i + 1)) {
        ++i;
        _dispor(i, y - _topo(i));
    }
    _avisar();
    if (y >= _total())
        return precisao == Qt::ExactHit ? -1 : document()->characterCount() - 1;
    return _posicaoNoBloco(i, _blocoNo(i),
                           QPointF(ponto.x() - _real(_margem()), _real(y - _topo(i))), precisao);
}

QSizeF DisposicaoSobDemanda::documentSize() const {
    _sincronizar();
    // A short document is measured exactly, as Qt's layout measures it.
    if (document()->characterCount() <= curto)
        for (qsizetype i = 0; i < qsizetype(_blocos.size()); ++i)
            _dispor(i);
    // Whoever asks knows this size.
    _totalAvisado = _total();
    return {std::max<qreal>(0, _largura), _real(_totalAvisado + 2 * _margem())};
}

QRectF DisposicaoSobDemanda::frameBoundingRect(QTextFrame* quadro) const {
    if (quadro != document()->rootFrame())
        return {};
    return {QPointF(0, 0), documentSize()};
}

QRectF DisposicaoSobDemanda::blockBoundingRect(const QTextBlock& bloco) const {
    if (!bloco.isValid() || bloco.document() != document())
        return {};
    _sincronizar();
    const qsizetype i = bloco.blockNumber();
    if (i >= qsizetype(_blocos.size()))
        return {};
    // A block Qt's cursor moves in has its lines (one in pieces has none of its own).
    if (!_blocos[size_t(i)].emPedacos && (bloco.length() - 1 <= longo || _largura < 0)) {
        _dispor(i);
        _avisar();
    }
    const qreal x0 = _real(_margem());
    const qreal topo = _real(_margem() + _topo(i));
    if (!_blocos[size_t(i)].emPedacos)
        bloco.layout()->setPosition(QPointF(x0, topo));
    return {x0, topo, _larguraDasLinhas(), _real(_blocos[size_t(i)].altura)};
}

qreal DisposicaoSobDemanda::alturaNaLargura(qreal largura) const {
    if (largura == _largura)
        return documentSize().height();
    if (document()->characterCount() <= curto) {
        // Laid out on a copy: the document shown keeps its lines.
        std::unique_ptr<QTextDocument> copia(document()->clone());
        disporSobDemanda(copia.get());
        copia->setDocumentMargin(document()->documentMargin());
        copia->setTextWidth(largura);
        return copia->size().height();
    }
    _sincronizar();
    Fixo total = 0;
    QTextBlock b = document()->begin();
    for (qsizetype i = 0; i < qsizetype(_blocos.size()) && b.isValid(); ++i, b = b.next()) {
        const Bloco& bloco = _blocos[size_t(i)];
        const Fixo la = _estimar(b, largura);
        const bool medido = bloco.medido || bloco.emPedacos;
        const Fixo base = medido ? bloco.altura : bloco.alturaAntes;
        const Fixo deBase = medido ? _estimar(b, _largura) : _estimar(b, bloco.larguraAntes);
        total += base >= 0 && deBase > 0 ? Fixo(double(base) * double(la) / double(deBase)) : la;
    }
    return _real(total + 2 * _margem());
}

bool DisposicaoSobDemanda::moverNaLinha(QTextCursor& cursor, QTextCursor::MoveOperation para,
                                        QTextCursor::MoveMode modo) const {
    if (para != QTextCursor::Up && para != QTextCursor::Down && para != QTextCursor::StartOfLine &&
        para != QTextCursor::EndOfLine)
        return false;
    const QTextBlock b = document()->findBlock(cursor.position());
    if (!b.isValid() || b.length() - 1 <= longo || _largura < 0)
        return false;
    _sincronizar();
    const qsizetype i = b.blockNumber();
    Bloco& bloco = _blocos[size_t(i)];
    const int aqui = cursor.position() - b.position();
    // The pieces up to the cursor, and the one after it (a line down may be there).
    while (!bloco.pedacosCompletos &&
           (bloco.pedacos.empty() || bloco.pedacos.back().fim <= aqui ||
            (para == QTextCursor::Down && bloco.pedacos.back().inicio <= aqui)))
        _disporPedaco(i, b);
    qsizetype k = 0;
    while (k + 1 < qsizetype(bloco.pedacos.size()) && bloco.pedacos[size_t(k)].fim <= aqui)
        ++k;
    const auto linhaEm = [&](qsizetype pk, int pos) {
        Pedaco& p = bloco.pedacos[size_t(pk)];
        if (!p.layout)
            _refazerLayout(bloco, p, b);
        _usar(i, pk);
        return p.layout->lineForTextPosition(pos - p.inicio);
    };
    const QTextLine linha = linhaEm(k, aqui);
    if (!linha.isValid())
        return false;
    const Pedaco& p = bloco.pedacos[size_t(k)];
    int nova = aqui;
    switch (para) {
    case QTextCursor::StartOfLine:
        nova = p.inicio + linha.textStart();
        break;
    case QTextCursor::EndOfLine: {
        nova = p.inicio + linha.textStart() + linha.textLength();
        // Before the blank the line broke at, as Qt's cursor stops.
        if (nova < int(bloco.texto.size()) && nova > 0 && bloco.texto.at(nova - 1).isSpace())
            --nova;
        break;
    }
    case QTextCursor::Up:
    case QTextCursor::Down: {
        // Where the cursor went up or down from, as Qt's cursor keeps it across lines.
        // (Truncated, as Qt's cursor keeps it.)
        int x = cursor.verticalMovementX();
        if (x < 0)
            x = int(linha.cursorToX(aqui - p.inicio));
        const bool acima = para == QTextCursor::Up;
        qsizetype pk = k;
        int numero = linha.lineNumber() + (acima ? -1 : 1);
        const auto kept = [&](qsizetype q) {
            const Pedaco& pq = bloco.pedacos[size_t(q)];
            if (!pq.layout)
                _refazerLayout(bloco, bloco.pedacos[size_t(q)], b);
            int n = pq.layout->lineCount();
            while (n > 1 && pq.layout->lineAt(n - 1).textStart() >= pq.fim - pq.inicio)
                --n;
            return n;
        };
        if (numero < 0) {
            if (pk == 0)
                return false;
            --pk;
            numero = kept(pk) - 1;
        } else if (numero >= kept(pk)) {
            if (pk + 1 >= qsizetype(bloco.pedacos.size()))
                return false;
            ++pk;
            numero = 0;
        }
        const Pedaco& alvo = bloco.pedacos[size_t(pk)];
        _usar(i, pk);
        nova = alvo.inicio + alvo.layout->lineAt(numero).xToCursor(x);
        break;
    }
    default:
        return false;
    }
    const int x = cursor.verticalMovementX();
    cursor.setPosition(b.position() + nova, modo);
    if (para == QTextCursor::Up || para == QTextCursor::Down)
        cursor.setVerticalMovementX(x >= 0 ? x : int(linha.cursorToX(aqui - p.inicio)));
    _avisar();
    return true;
}

DisposicaoSobDemanda::LinhaMostrada DisposicaoSobDemanda::linhaEm(int posicao) const {
    const QTextBlock b = document()->findBlock(posicao);
    if (!b.isValid())
        return {};
    _sincronizar();
    const qsizetype i = b.blockNumber();
    if (i >= qsizetype(_blocos.size()))
        return {};
    Bloco& bloco = _blocos[size_t(i)];
    const QPointF origem(_real(_margem()), _real(_margem() + _topo(i)));
    const int aqui = posicao - b.position();
    if (b.length() - 1 <= longo || _largura < 0) {
        blockBoundingRect(b);
        const QTextLayout* tl = b.layout();
        const QTextLine linha = tl->lineForTextPosition(aqui);
        return {tl, linha, b.position(), linha.isValid() && linha.lineNumber() == tl->lineCount() - 1,
                origem};
    }
    while (!bloco.pedacosCompletos && (bloco.pedacos.empty() || bloco.pedacos.back().fim <= aqui))
        _disporPedaco(i, b);
    qsizetype k = 0;
    while (k + 1 < qsizetype(bloco.pedacos.size()) && bloco.pedacos[size_t(k)].fim <= aqui)
        ++k;
    Pedaco& p = bloco.pedacos[size_t(k)];
    if (!p.layout)
        _refazerLayout(bloco, p, b);
    _usar(i, k);
    _avisar();
    const QTextLine linha = p.layout->lineForTextPosition(aqui - p.inicio);
    int guardadas = p.layout->lineCount();
    while (guardadas > 1 && p.layout->lineAt(guardadas - 1).textStart() >= p.fim - p.inicio)
        --guardadas;
    const bool ultima = linha.isValid() && bloco.pedacosCompletos &&
                        k + 1 == qsizetype(bloco.pedacos.size()) &&
                        linha.lineNumber() == guardadas - 1;
    return {p.layout.get(), linha, b.position() + p.inicio, ultima, origem};
}

qsizetype DisposicaoSobDemanda::caracteresDispostos() const {
    qsizetype total = 0;
    QTextBlock b = document()->begin();
    for (size_t i = 0; i < _blocos.size() && b.isValid(); ++i, b = b.next()) {
        const Bloco& bloco = _blocos[i];
        if (bloco.emPedacos) {
            for (const Pedaco& p : bloco.pedacos)
                if (p.layout)
                    total += p.ate - p.inicio;
        } else if (bloco.medido) {
            total += b.length();
        }
    }
    return total;
}
