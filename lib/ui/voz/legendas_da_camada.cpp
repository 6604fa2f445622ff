/*
 * Shows the captions of a voice session with a status line, or the panel that follows its end, in
 * colours chosen to stay readable over a blurred backdrop. atualizar copies the session's state
 * and texts into the widgets, while _estilizar works out the colours from the palette and the
 * backdrop's luminance range and stores them for atualizar, so it has to run first. When even the
 * main text colour fails on the backdrop, a plate colour is set, placaMudou is emitted and
 * areaDaPlaca tells where the plate belongs. TextoLimitado wraps, cuts and caches lines by width,
 * Linha stacks a label over one such text, and Fileira breaks the buttons into rows. The session
 * is read here and never changed.
 */
#include "ui/voz/legendas_da_camada.h"

#include "base/assincrono.h"
#include "base/saturado.h"
#include "nucleo/config_remota.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "plataforma/ajustes_do_microfone.h"
#include "ui/controles/botao.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/voz/camada_orvi.h"
#include "voz/sessao_voz.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace camada_orvi_detalhe {

// Undoes the sRGB curve through a table built once, on the first call, then weighs the channels by
// how bright the eye finds them. The result runs from 0 (black) to 1 (white); a mid grey of 128
// gives about 0.216, not 0.5. Alpha is ignored, so a translucent colour must be blended before it
// comes here.
double luminanciaRelativa(QRgb cor) {
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            t[size_t(v)] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return 0.2126 * linear[size_t(qRed(cor))] + 0.7152 * linear[size_t(qGreen(cor))] +
           0.0722 * linear[size_t(qBlue(cor))];
}

namespace {

// Small text needs 4.5:1 against what lies behind it.
constexpr double contrasteMinimo = 4.5;

// The contrast ratio from 1 (equal) to 21 (black on white); the order of the arguments does not
// matter. The 0.05 also keeps black from dividing by zero.
double razaoEntre(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The least contrast of a colour over a backdrop whose luminance spans [minima, maxima]: none
// when the colour's own lies within it.
double piorContraste(const QColor& cor, double minima, double maxima) {
    // Expects minima <= maxima; reversed ends would let a colour inside the span pass as being
    // outside it.
    const double l = luminanciaRelativa(cor.rgb());
    if (l >= minima && l <= maxima)
        return 1;
    // The nearer end of the span is the worst case. A colour at 0.8 over 0.1 to 0.3 gets 0.85 /
    // 0.35, about 2.4, though over the darkest spot alone it would reach 5.7.
    return l < minima ? razaoEntre(l, minima) : razaoEntre(l, maxima);
}

// `desejada` where it reads over the backdrop, or reads there as well as the palette has it
// read on its own page (its faint text); else mixed towards `forte` (the main text colour) in
// small steps until it reads, so that the captions keep their order of emphasis.
QColor legivel(const QColor& desejada, const QColor& forte, std::pair<double, double> fundo,
               const QColor& pagina) {
    // The page is a single colour, so it goes in as a span whose two ends are equal.
    const double naPagina = luminanciaRelativa(pagina.rgb());
    // The bar for keeping the colour as it is: its contrast on its own page, capped at 4.5, less a
    // tolerance of 0.15. A faint text with 3.2 on the page is kept from 3.05 up, and a strong one
    // with 12 from 4.35 up.
    const double comoNaPagina =
        std::min(contrasteMinimo, piorContraste(desejada, naPagina, naPagina)) - 0.15;
    if (piorContraste(desejada, fundo.first, fundo.second) >= comoNaPagina)
        return desejada;
    // Steps of 5 %, stopping at the first mix that reads, so the colour moves no further from the
    // wanted one than it must. A mix has to reach the full 4.5, without the tolerance given to the
    // untouched colour.
    for (int passo = 1; passo <= 20; ++passo) {
        const double t = passo / 20.0;
        const QColor c = QColor::fromRgbF(float(desejada.redF() * (1 - t) + forte.redF() * t),
                                          float(desejada.greenF() * (1 - t) + forte.greenF() * t),
                                          float(desejada.blueF() * (1 - t) + forte.blueF() * t));
        if (piorContraste(c, fundo.first, fundo.second) >= contrasteMinimo)
            return c;
    }
    // Reached when even the last step, which is `forte` itself, stays under 4.5. _estilizar avoids
    // this by judging against the plate's colour once the main text colour fails on the backdrop.
    return forte;
}

constexpr QRgb corDoOrvi = 0xFF19D3A2;
// Both limits count UTF-16 units, as QString::size does, so an emoji may use two or more.
constexpr int maxVoce = 160;
constexpr int maxOrvi = 240;

// Must stay a single QChar: _dispor removes it with chop(1).
const QString reticencias = u"…"_s;

EstiloDeTexto estilo(const QString& familia, qreal tamanho, qreal alturaDaLinha, QColor cor,
                     int peso = 400, qreal espacamento = 0) {
    EstiloDeTexto e;
    e.familia = familia;
    e.tamanho = tamanho;
    e.peso = peso;
    e.alturaDaLinha = alturaDaLinha;
    e.espacamento = espacamento;
    e.cor = std::move(cor);
    return e;
}

EstiloDeTexto estiloVoce(const Cores& c) {
    return estilo(u"Geist"_s, 14, 1.4, c.texto2);
}
EstiloDeTexto estiloOrvi(const Cores& c) {
    return estilo(u"Geist"_s, 17, 1.45, c.texto);
}
EstiloDeTexto estiloDoFim(const Cores& c) {
    return estilo(u"Geist"_s, 15, 1.45, c.texto);
}

// The last `n` characters, after "…" when some were left out; never half a surrogate pair.
QString ultimos(const QString& texto, int n) {
    if (texto.size() <= n)
        return texto;
    // With the ellipsis in front the result can be n + 1 units long.
    QString fim = texto.right(n);
    if (!fim.isEmpty() && fim.front().isLowSurrogate())
        fim.remove(0, 1);
    return reticencias + fim;
}

// The line under the captions: a text for the state, followed by the credits used once there are
// any. The key for the working state comes from the caller, so that a screen can name its own kind
// of work.
QString status(const SessaoVoz& s, const QString& chaveTrabalhando) {
    QString texto;
    switch (s.estado) {
    case EstadoVoz::conectando:
        texto = T::x(u"voz_conectando"_s);
        break;
    case EstadoVoz::parado:
        texto = T::x(s.micLigado ? u"voz_aguardando"_s : u"voz_mic_desligado"_s);
        break;
    case EstadoVoz::ouvindo:
        texto = T::x(u"voz_ouvindo"_s);
        break;
    case EstadoVoz::falando:
        texto = T::x(u"voz_falando"_s);
        break;
    case EstadoVoz::trabalhando:
        texto = T::x(chaveTrabalhando);
        break;
    case EstadoVoz::dormindo:
        // A nota is either a known code with a translation or free text, shown as it came; no nota
        // at all reads as plain sleep.
        if (s.nota == u"caiu"_s)
            texto = T::x(u"voz_caiu"_s);
        else if (!s.nota || s.nota == u"dormindo"_s)
            texto = T::x(u"voz_dormindo"_s);
        else
            texto = *s.nota; // the service's own words
        break;
    case EstadoVoz::desligado:
    case EstadoVoz::encerrado:
        break;
    }
    if (s.creditosMilli >= 1) {
        // The voice service counts in its own milli-units per credit; the formatter in the
        // application's.
        const double creditos =
            double(s.creditosMilli) / double(std::max<qint64>(s.milliPorCredito, 1));
        // With 1500 counted at 1000 per credit, creditos is 1.5; if the application had 100 per
        // credit, milli would be 150. The lower bound of 1 on the divisor keeps a rate of zero
        // from dividing.
        const qint64 milli =
            Saturado::arredondado(creditos * double(ConfigRemota::atual().milliPorCredito()));
        texto += u" · "_s + T::x(u"voz_creditos"_s, {{u"n"_s, Fmt::creditos(milli)}});
    }
    return texto;
}

// An erro wins over a fim, and with neither the end counts as a network failure. atualizar uses
// the same code to choose the buttons, so a change of order here changes those too.
QString codigoDoFim(const SessaoVoz& s) {
    if (s.erro)
        return *s.erro;
    if (s.fim)
        return *s.fim;
    return u"rede"_s;
}

// A message that came with the end goes before the texts by code, unless it is blank. It wins even
// when erro is set, whereas the buttons still follow erro.
QString textoDoFim(const SessaoVoz& s) {
    if (s.fim && s.fimMensagem && !s.fimMensagem->trimmed().isEmpty())
        return *s.fimMensagem;
    const QString codigo = codigoDoFim(s);
    if (codigo == u"creditos"_s)
        return T::x(u"voz_erro_creditos"_s);
    // Without a release time the sentence still needs its {quando}, so an ellipsis fills the
    // place.
    if (codigo == u"limite"_s)
        return T::x(u"voz_erro_limite"_s,
                    {{u"quando"_s, s.liberaEm ? Fmt::relativo(*s.liberaEm) : reticencias}});
    if (codigo == u"sessao"_s)
        return T::x(u"voz_erro_sessao"_s);
    if (codigo == u"desligado"_s)
        return T::x(u"voz_erro_desligado"_s);
    if (codigo == u"microfone"_s)
        return T::x(u"voz_erro_mic"_s);
    if (codigo == u"audio"_s)
        return T::x(u"voz_erro_audio"_s);
    // Also the answer for a code not listed above, so a new one still shows a sentence.
    return T::x(u"voz_erro_rede"_s);
}

QIcon iconeDeAjustes() {
    return Icones::deTraco(
        R"(<circle cx="12" cy="12" r="3.5"/>)"
        R"(<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1)"
        R"(M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>)");
}

// Calls a copy: the callback may delete the button that called it.
void chamar(const std::function<void()>& f) {
    // An empty function tests false, so a callback that was not given makes the click do nothing.
    if (auto copia = f)
        copia();
}

} // namespace

// ---- TextoLimitado

TextoLimitado::TextoLimitado(EstiloDeTexto estilo, int maxLinhas, QWidget* pai)
    : QWidget(pai), _estilo(std::move(estilo)), _maxLinhas(std::max(1, maxLinhas)) {
    // Layouts ask heightForWidth only of widgets whose policy announces it; without this the
    // wrapped lines would get the height of the unwrapped text.
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

// Setting the same text again costs nothing and keeps the measured lines, which matters because
// atualizar passes the captions in on each call.
void TextoLimitado::definirTexto(const QString& texto) {
    if (texto == _texto)
        return;
    _texto = texto;
    _esquecerMedidas();
    updateGeometry();
    update();
}

// A field added to EstiloDeTexto that alters widths or line height has to join this comparison, or
// lines measured in the old style would go on being drawn.
void TextoLimitado::definirEstilo(const EstiloDeTexto& estilo) {
    // A new colour alone measures nothing again.
    const bool mesmaForma = estilo.familia == _estilo.familia &&
                            estilo.tamanho == _estilo.tamanho && estilo.peso == _estilo.peso &&
                            estilo.alturaDaLinha == _estilo.alturaDaLinha &&
                            estilo.espacamento == _estilo.espacamento;
    _estilo = estilo;
    if (!mesmaForma) {
        _esquecerMedidas();
        updateGeometry();
    }
    update();
}

// A negative width means not measured yet. Both caches fill again on demand, from the const
// methods that need them.
void TextoLimitado::_esquecerMedidas() {
    _medidas.clear();
    _larguraNatural = -1;
}

// The breaks do not depend on the alignment, so a repaint is enough and the cached lines stay.
void TextoLimitado::definirAlinhamento(Qt::Alignment alinhamento) {
    _alinhamento = alinhamento;
    update();
}

// Breaks the text into at most _maxLinhas lines for one width and remembers the result;
// heightForWidth, sizeHint and paintEvent all go through here, so the space asked for matches what
// is drawn. The reference points into the cache: use it before asking for another width or
// changing the text.
const TextoLimitado::Disposto& TextoLimitado::_dispor(int largura) const {
    for (const auto& [medida, disposto] : _medidas)
        if (medida == largura)
            return disposto;
    // Counts real layouts; a width found in the cache does not reach this.
    ++_medicoes;
    // Drops the width that was measured first, not the one used least recently, since a hit does
    // not move its entry.
    if (_medidas.size() >= _larguras)
        _medidas.removeFirst();
    Disposto& d = _medidas.emplaceBack(largura, Disposto()).second;
    const QFont fonte = _estilo.fonte();
    const qreal alturaDaLinha = _estilo.tamanho * _estilo.alturaDaLinha;
    QTextLayout layout(_texto, fonte);
    QTextOption opcao;
    // Breaks inside a word when the word alone is wider than the line, so a long unbroken string
    // cannot run past the edge.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    layout.beginLayout();
    int usado = 0;
    while (d.linhas.size() < _maxLinhas) {
        QTextLine linha = layout.createLine();
        if (!linha.isValid())
            break;
        linha.setLineWidth(largura);
        d.linhas << _texto.mid(linha.textStart(), linha.textLength());
        usado = linha.textStart() + linha.textLength();
    }
    layout.endLayout();
    // Text left over means the loop stopped at _maxLinhas. The constructor's minimum of one line
    // guarantees it ran at least once.
    if (!d.linhas.isEmpty() && usado < _texto.size()) {
        // Cut: the last line takes the rest and ends in an ellipsis where it stops fitting.
        const int inicio = usado - int(d.linhas.last().size());
        // inicio is where the last line began: with 90 units used and 25 of them on the last line,
        // resto runs from 65 to the end of the text.
        QString resto = _texto.mid(inicio);
        resto.replace(u'\n', u' ');
        const QFontMetricsF metricas(fonte);
        QString cortada = metricas.elidedText(resto, Qt::ElideRight, largura);
        if (!cortada.endsWith(reticencias)) {
            // The rest fits once its line breaks are gone: the ellipsis still says it was cut.
            cortada = metricas.elidedText(cortada, Qt::ElideRight,
                                          largura - metricas.horizontalAdvance(reticencias));
            // The second pass, with the ellipsis's own width set aside, may have added one itself;
            // it is taken off so that the append below never leaves two. At a width of 200 with an
            // ellipsis of 10, the words get 190.
            if (cortada.endsWith(reticencias))
                cortada.chop(1);
            cortada += reticencias;
        }
        d.linhas.last() = cortada;
    }
    // Counts line boxes, not the font's own height, because paintEvent advances by the same step.
    d.altura = d.linhas.size() * alturaDaLinha;
    return d;
}

QStringList TextoLimitado::linhasVisiveis() const {
    return _dispor(std::max(1, width())).linhas;
}

// Rounded up, or the last line could lose part of a pixel: two lines of 14 at 1.4 make 39.2, so 40
// is asked for. A width of zero or less is measured as 1.
int TextoLimitado::heightForWidth(int largura) const {
    return int(std::ceil(_dispor(std::max(1, largura)).altura));
}

// The width the text would take on one line. It is a wish only; a narrower place is answered by
// heightForWidth.
QSize TextoLimitado::sizeHint() const {
    if (_larguraNatural < 0)
        _larguraNatural = int(std::ceil(QFontMetricsF(_estilo.fonte()).horizontalAdvance(_texto)));
    return {_larguraNatural, heightForWidth(std::max(_larguraNatural, 1))};
}

// Lets a layout squeeze the text to any size, instead of a long caption forcing the window wider.
QSize TextoLimitado::minimumSizeHint() const {
    return {0, 0};
}

void TextoLimitado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_estilo.cor);
    const QFont fonte = _estilo.fonte();
    const qreal alturaDaLinha = _estilo.tamanho * _estilo.alturaDaLinha;
    // A size of 14 at 1.4 gives a box of 19.6; with a font 18 high, topo is 0.8. A font taller
    // than its box makes topo negative, which still centres it.
    const QFontMetricsF metricas(fonte);
    // Each line sits in the middle of its line box.
    const qreal topo = (alturaDaLinha - metricas.height()) / 2;
    qreal y = 0;
    for (const QString& linha : _dispor(std::max(1, width())).linhas) {
        // A wrapped line keeps the space it broke at, which would push centred text off the
        // middle.
        QTextLayout l(linha.trimmed(), fonte);
        QTextOption opcao(_alinhamento);
        // The breaks are already decided. Wrapping again could move a word to a second line, and
        // just one is created and drawn here.
        opcao.setWrapMode(QTextOption::NoWrap);
        l.setTextOption(opcao);
        l.beginLayout();
        QTextLine t = l.createLine();
        if (t.isValid()) {
            t.setLineWidth(width());
            t.setPosition(QPointF(0, 0));
        }
        l.endLayout();
        l.draw(&p, QPointF(0, y + topo));
        y += alturaDaLinha;
    }
}

// ---- Linha

Linha::Linha(const QString& rotulo, const QColor& corDoRotulo, EstiloDeTexto estiloDoTexto,
             int maxLinhas, QWidget* pai)
    : QWidget(pai), _rotulo(new QLabel(rotulo, this)),
      _texto(new TextoLimitado(std::move(estiloDoTexto), maxLinhas, this)) {
    _rotulo->setTextFormat(Qt::PlainText);
    _rotulo->setAlignment(Qt::AlignHCenter);
    _rotulo->setObjectName(u"rotulo"_s);
    _texto->setObjectName(u"texto"_s);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(_rotulo);
    l->addWidget(_texto);
    estilo(u"Geist Mono"_s, 10, 1, corDoRotulo, 500, 1.6).aplicar(_rotulo);
}

// Takes the style and the text together. The label is styled anew on each call, while the text
// widget measures again only if its words or shape changed.
void Linha::definir(const QString& texto, const QColor& corDoRotulo,
                    const EstiloDeTexto& estiloDoTexto) {
    estilo(u"Geist Mono"_s, 10, 1, corDoRotulo, 500, 1.6).aplicar(_rotulo);
    _texto->definirEstilo(estiloDoTexto);
    _texto->definirTexto(texto);
}

// ---- Fileira

Fileira::Fileira(int espaco, QWidget* pai) : QLayout(pai), _espaco(espaco) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt ends the loop with null once the list is empty. Deleting
// an item leaves its widget alone; that belongs to its parent.
Fileira::~Fileira() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void Fileira::addItem(QLayoutItem* item) {
    _itens.append(item);
}

// Null outside the range is what QLayout's contract asks for, and what the emptying loops here and
// in _montarBotoes stop on.
QLayoutItem* Fileira::takeAt(int i) {
    if (i < 0 || i >= _itens.size())
        return nullptr;
    return _itens.takeAt(i);
}

// The size with everything on one row: widths of 120, 90 and 80 with a gap of 10 ask for 310.
QSize Fileira::sizeHint() const {
    int largura = 0;
    int altura = 0;
    for (const QLayoutItem* item : _itens) {
        const QSize s = item->sizeHint();
        largura += s.width() + (largura > 0 ? _espaco : 0);
        altura = std::max(altura, s.height());
    }
    return {largura, altura};
}

// Rows can break down to one item each, so the widest and the tallest item set the minimum, not
// the sum.
QSize Fileira::minimumSize() const {
    QSize m;
    for (const QLayoutItem* item : _itens)
        m = m.expandedTo(item->sizeHint());
    return m;
}

// A dry run of the same arrangement setGeometry uses, so the height promised and the rows placed
// agree.
int Fileira::heightForWidth(int largura) const {
    return _dispor(QRect(0, 0, largura, 0), false);
}

void Fileira::setGeometry(const QRect& area) {
    QLayout::setGeometry(area);
    _dispor(area, true);
}

// Groups the items into rows, places them if `mover` is set, and returns the height used. It must
// move nothing otherwise, since heightForWidth calls it just to measure.
int Fileira::_dispor(const QRect& area, bool mover) const {
    // Rows first, then each row centred in the width.
    QList<QList<QLayoutItem*>> linhas;
    int larguraDaLinha = 0;
    for (QLayoutItem* item : _itens) {
        // The item of a hidden widget counts as empty; skipping it leaves no hole or double gap in
        // the row.
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        // In a width of 250 with a gap of 10, 120 and 90 make 220 and share a row; another 80
        // would make 310 and starts the next. An item wider than the area still gets a row of its
        // own, as the first in a row is never refused.
        if (linhas.isEmpty() ||
            (larguraDaLinha > 0 && larguraDaLinha + _espaco + w > area.width())) {
            linhas.append(QList<QLayoutItem*>());
            larguraDaLinha = 0;
        }
        larguraDaLinha += (larguraDaLinha > 0 ? _espaco : 0) + w;
        linhas.last().append(item);
    }
    int y = area.y();
    for (const auto& linha : linhas) {
        int total = 0;
        int altura = 0;
        for (QLayoutItem* item : linha) {
            total += item->sizeHint().width();
            altura = std::max(altura, item->sizeHint().height());
        }
        total += _espaco * int(linha.size() - 1);
        int x = area.x();
        // The floor of zero keeps a row wider than the area starting at its left edge instead of
        // outside it.
        if (!(_alinhamento & Qt::AlignLeft))
            x += std::max(0, (area.width() - total) / 2);
        for (QLayoutItem* item : linha) {
            const QSize s = item->sizeHint();
            // Items keep their hinted size and sit in the middle of the row's height.
            if (mover)
                item->setGeometry(QRect(QPoint(x, y + (altura - s.height()) / 2), s));
            x += s.width() + _espaco;
        }
        y += altura + _espaco;
    }
    // The loop adds a gap after the last row too, which is taken off here: two rows of 36 with a
    // gap of 10 end at 92 and return 82.
    return linhas.isEmpty() ? 0 : y - _espaco - area.y();
}

// ---- Legendas

Legendas::Legendas(Dados dados, QWidget* pai) : QWidget(pai), _dados(std::move(dados)) {
    const Cores& c = Tema::de(pai ? pai : this);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    _vivo = new QWidget(this);
    _vivo->setObjectName(u"legendas"_s);
    _layoutVivo = new QVBoxLayout(_vivo);
    _layoutVivo->setContentsMargins(0, 0, 0, 0);
    _layoutVivo->setSpacing(0);
    // The colours given here are provisional; _estilizar replaces them at the end of the
    // constructor.
    _voce = new Linha(T::x(u"voz_voce"_s), c.texto3, estiloVoce(c), 2, _vivo);
    _voce->setObjectName(u"voce"_s);
    _orvi = new Linha(T::x(u"voz_orvi"_s), QColor::fromRgba(corDoOrvi), estiloOrvi(c), 3, _vivo);
    _orvi->setObjectName(u"orvi"_s);
    // Both spacers start at zero, and atualizar resizes them, so a caption that is hidden leaves
    // no gap behind. The layout owns them once added.
    _entreLinhas = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    _antesDoStatus = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    _status = new QLabel(_vivo);
    _status->setObjectName(u"status"_s);
    // The status may carry words from the service; as plain text, anything in them that looks like
    // markup is shown literally.
    _status->setTextFormat(Qt::PlainText);
    _status->setAlignment(Qt::AlignHCenter);
    _status->setWordWrap(true);
    _layoutVivo->addWidget(_voce);
    _layoutVivo->addItem(_entreLinhas);
    _layoutVivo->addWidget(_orvi);
    _layoutVivo->addItem(_antesDoStatus);
    _layoutVivo->addWidget(_status);
    raiz->addWidget(_vivo);

    _fim = new QWidget(this);
    _fim->setObjectName(u"fim"_s);
    auto* layoutFim = new QVBoxLayout(_fim);
    layoutFim->setContentsMargins(0, 0, 0, 0);
    layoutFim->setSpacing(16);
    _textoDoFim = new TextoLimitado(estiloDoFim(c), 4, _fim);
    _textoDoFim->setObjectName(u"textoDoFim"_s);
    layoutFim->addWidget(_textoDoFim);
    _botoes = new QWidget(_fim);
    _botoes->setObjectName(u"botoes"_s);
    _fileira = new Fileira(10, _botoes);
    layoutFim->addWidget(_botoes);
    raiz->addWidget(_fim);

    // Comes after all the widgets exist, because it styles them, and before atualizar, which
    // passes on the colours and styles stored here.
    _estilizar();
    atualizar();
}

// The colours are stored already resolved, so a change of palette has to work them all out again.
bool Legendas::event(QEvent* evento) {
    if (evento->type() == EventoDeTema::tipo()) {
        _estilizar();
        return true;
    }
    return QWidget::event(evento);
}

// Takes the darkest and lightest luminance behind the captions, 0 to 1 and in that order. Until
// the first call _estilizar assumes a plain page under the barrier. An unchanged span returns
// early and restyles nothing.
void Legendas::definirFundo(double luminanciaMinima, double luminanciaMaxima) {
    const std::pair<double, double> fundo{luminanciaMinima, luminanciaMaxima};
    if (_fundo == fundo)
        return;
    _fundo = fundo;
    _estilizar();
}

void Legendas::_estilizar() {
    const Cores& c = Tema::de(this);
    // The overlay's barrier lies over the page in either palette: in the light one its faint
    // and secondary texts would sit on a mid grey, and blurred cards may lie behind any of them.
    // The overlay over a plain page: the barrier over the palette's page colour.
    const QColor barreira = QColor::fromRgba(CamadaOrvi::corDaBarreira);
    const qreal a = CamadaOrvi::opacidadeDaBarreira;
    // Blends each channel by the barrier's opacity: over a white page red becomes 0.28 × 6 + 0.72
    // × 255, about 185.
    const QColor simples =
        QColor::fromRgbF(float(barreira.redF() * a + c.fundo.redF() * (1 - a)),
                         float(barreira.greenF() * a + c.fundo.greenF() * (1 - a)),
                         float(barreira.blueF() * a + c.fundo.blueF() * (1 - a)));
    const double lSimples = luminanciaRelativa(simples.rgb());
    std::pair<double, double> fundo = _fundo.value_or(std::pair{lSimples, lSimples});
    // legivel mixes towards c.texto, so if that colour fails no mix can be counted on. The plate
    // then takes the plain page's tone, and the colours below are chosen against it in place of
    // the backdrop.
    const std::optional<QColor> placa =
        piorContraste(c.texto, fundo.first, fundo.second) < contrasteMinimo
            ? std::optional<QColor>(simples)
            : std::nullopt;
    if (placa)
        fundo = {lSimples, lSimples};
    // _placa is stored before the signal, so a slot that reads it or calls areaDaPlaca sees the
    // new value. The text colours are renewed only after the slots return.
    if (placa != _placa) {
        _placa = placa;
        emit placaMudou();
    }
    const auto ler = [&](const QColor& cor) { return legivel(cor, c.texto, fundo, c.fundo); };
    _corDoRotuloVoce = ler(c.texto3);
    _corDoRotuloOrvi = ler(QColor::fromRgba(corDoOrvi));
    _estiloVoce = estiloVoce(c);
    _estiloVoce.cor = ler(_estiloVoce.cor);
    _estiloOrvi = estiloOrvi(c);
    _estiloOrvi.cor = ler(_estiloOrvi.cor);
    EstiloDeTexto fim = estiloDoFim(c);
    fim.cor = ler(fim.cor);
    estilo(u"Geist Mono"_s, 11, 1, ler(c.texto3), 400, 0.3).aplicar(_status);
    // The texts go back in unchanged, so a change of colour alone keeps their measured lines.
    _voce->definir(_voce->texto()->texto(), _corDoRotuloVoce, _estiloVoce);
    _orvi->definir(_orvi->texto()->texto(), _corDoRotuloOrvi, _estiloOrvi);
    _textoDoFim->definirEstilo(fim);
}

// The rectangle the plate has to cover, in this widget's coordinates; null when there is no plate,
// when the live part is hidden, or when no text shows.
QRect Legendas::areaDaPlaca() const {
    if (!_placa || !_vivo->isVisible())
        return {};
    // Around the texts shown: the captions' rows, and the status line's words.
    QRect area;
    for (Linha* linha : {_voce, _orvi})
        if (linha->isVisible())
            area |= QRect(linha->mapTo(this, QPoint(0, 0)), linha->size());
    if (!_status->text().isEmpty()) {
        const QRect r(_status->mapTo(this, QPoint(0, 0)), _status->size());
        // The label is as wide as the column, so the plate follows the words: a text 110 wide in a
        // label of 320 gets 112, centred. A text that wraps is longer than the label and takes its
        // full width.
        const int largura = std::min(
            r.width(), QFontMetrics(_status->font()).horizontalAdvance(_status->text()) + 2);
        area |= QRect(r.center().x() - largura / 2, r.y(), largura, r.height());
    }
    // The margin around the words can reach past this widget's own edges.
    return area.isEmpty() ? QRect() : area.adjusted(-12, -6, 12, 6);
}

// Brings the widgets in line with the session, and can be called as often as it changes. Without a
// session it leaves everything as it was.
void Legendas::atualizar() {
    const SessaoVoz* s = _dados.sessao;
    if (!s)
        return;
    const bool encerrada = s->estado == EstadoVoz::encerrado;
    _vivo->setVisible(!encerrada);
    _fim->setVisible(encerrada);
    if (encerrada) {
        _textoDoFim->definirTexto(textoDoFim(*s));
        _montarBotoes(codigoDoFim(*s) == u"microfone"_s);
        // The live part is hidden by now, so its captions and status keep their last contents.
        return;
    }
    const bool temVoce = !s->textoVoce.isEmpty();
    const bool temOrvi = !s->textoOrvi.isEmpty();
    // The tail goes in, so a growing text keeps its newest words; TextoLimitado then applies the
    // limit of lines.
    _voce->definir(ultimos(s->textoVoce, maxVoce), _corDoRotuloVoce, _estiloVoce);
    _orvi->definir(ultimos(s->textoOrvi, maxOrvi), _corDoRotuloOrvi, _estiloOrvi);
    _voce->setVisible(temVoce);
    _orvi->setVisible(temOrvi);
    // With both captions the gaps are 10 and 12, with one 0 and 12, and with none both are 0,
    // which puts the status at the top.
    _entreLinhas->changeSize(0, temVoce && temOrvi ? 10 : 0, QSizePolicy::Minimum,
                             QSizePolicy::Fixed);
    _antesDoStatus->changeSize(0, temVoce || temOrvi ? 12 : 0, QSizePolicy::Minimum,
                               QSizePolicy::Fixed);
    // A spacer resized after it was added takes effect only once its layout is invalidated.
    _layoutVivo->invalidate();
    _status->setText(status(*s, _dados.chaveTrabalhando));
    // The plate's colour is the same, but its area follows the texts just changed.
    if (_placa)
        emit placaMudou();
}

void Legendas::_montarBotoes(bool doMicrofone) {
    // Rebuilt only when the set changes: a button is never deleted under its own click.
    if (_botoesDoMicrofone == int(doMicrofone))
        return;
    _botoesDoMicrofone = int(doMicrofone);
    ManterFoco foco(this);
    // Deletion waits for the event loop, so the old buttons are hidden at once or they would stay
    // visible beside the new ones. The item taken out no longer belongs to the layout and is
    // deleted here.
    while (QLayoutItem* item = _fileira->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Trying again and opening the settings are offered only for a microphone failure; other ends
    // leave just the close button, which is added last in both cases.
    if (doMicrofone) {
        auto* tentar = new Botao({.texto = T::x(u"voz_tentar_de_novo"_s),
                                  .aoTocar = [this] { chamar(_dados.aoTentarDeNovo); },
                                  .tipo = TipoBotao::aurora,
                                  .icone = Icones::atualizar(),
                                  .compacto = true},
                                 _botoes);
        tentar->setObjectName(u"tentarDeNovo"_s);
        _fileira->addWidget(tentar);
        auto* ajustes =
            new Botao({.texto = T::x(u"voz_abrir_ajustes"_s),
                       .aoTocar = [] { rodarSolto(abrirAjustesDoMicrofone(), u"voz"_s); },
                       .tipo = TipoBotao::contorno,
                       .icone = iconeDeAjustes(),
                       .compacto = true},
                      _botoes);
        ajustes->setObjectName(u"abrirAjustes"_s);
        _fileira->addWidget(ajustes);
    }
    auto* fechar = new Botao({.texto = T::x(u"fechar"_s),
                              .aoTocar = [this] { chamar(_dados.aoFechar); },
                              .tipo = TipoBotao::contorno,
                              .compacto = true},
                             _botoes);
    fechar->setObjectName(u"fechar"_s);
    _fileira->addWidget(fechar);
}

} // namespace camada_orvi_detalhe
