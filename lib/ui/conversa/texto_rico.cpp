#include "ui/conversa/texto_rico.h"

#include "nucleo/cores.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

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

// The column's gaps around each kind of block.
QMargins _margens(TipoDeBloco tipo) {
    if (tipo == TipoDeBloco::titulo)
        return {0, 4, 0, 8};
    return {0, 0, 0, 10};
}

// How much lower Qt sets the text of a line of `altura` pixels than a line box that shares the
// extra height above and below the font (as the sizes given assume): Qt puts the baseline at
// four fifths of a fixed line height.
qreal _descidaDoQt(const QFont& fonte, qreal altura) {
    const QFontMetricsF m(fonte);
    const qreal comoCaixa = (altura - (m.ascent() + m.descent())) / 2 + m.ascent();
    return altura * 4 / 5 - comoCaixa;
}

// The average advance of running text in `fonte`: what the heights of blocks not built yet are
// estimated from.
qreal _avancoMedio(const QFont& fonte) {
    static QHash<QString, qreal> guardados;
    const QString chave = fonte.key();
    if (const auto it = guardados.constFind(chave); it != guardados.cend())
        return *it;
    static const QString amostra = u"Uma tela mostra a data de cada tarefa, e o filtro fica no "
                                   u"topo: the quick brown fox jumps over the lazy dog. "_s;
    const qreal avanco = QFontMetricsF(fonte).horizontalAdvance(amostra) / amostra.size();
    guardados.insert(chave, avanco);
    return avanco;
}

// Lines of `caracteres` characters of `avanco` pixels wrapped at `largura`: words wrapped whole
// leave part of each line empty.
qint64 _linhas(qsizetype caracteres, qreal avanco, int largura) {
    if (largura <= 0)
        return 1;
    return std::max<qint64>(1, qint64(std::ceil(caracteres * avanco * 1.05 / largura)));
}

constexpr int _grande = 1 << 28;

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
class _CaixaDeCodigo : public QWidget {
public:
    _CaixaDeCodigo(const Cores& cores, QWidget* pai)
        : QWidget(pai), _fundo(cores.escuro ? cores.fundoElevado : cores.superficieAlta),
          _borda(cores.linha) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        pintarCaixa(p, QRectF(rect()), 10, _fundo, _borda, 1);
    }

private:
    QColor _fundo;
    QColor _borda;
};

} // namespace

qsizetype bytesEmUtf8(QStringView texto) {
    // One byte a character, one more from U+0080 and another from U+0800; a surrogate pair
    // (two units of three each by that count) is four bytes.
    qsizetype bytes = texto.size();
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        bytes += (u >= 0x80) + (u >= 0x800) - (u >= 0xD800 && u < 0xE000);
    }
    return bytes;
}

TextoRico::TextoRico(const QString& texto, qreal tamanho, QWidget* pai)
    : QWidget(pai), _texto(texto), _tamanho(tamanho),
      _aosPoucos(this, vistasPorPasso, msPorPasso, [this] { _continuar(); }) {
    // Nothing painted of its own: growing at its end repaints only the new part.
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    _cores = &Tema::de(this);
    _reconstruir(false);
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

BlocoRico TextoRico::bloco(qsizetype i) const {
    return blocoEm(_texto, _blocos.at(size_t(i)).lido);
}

QList<BlocoRico> TextoRico::blocos() const {
    QList<BlocoRico> r;
    for (qsizetype i = 0; i < quantosBlocos(); ++i)
        r.append(bloco(i));
    return r;
}

QWidget* TextoRico::vista(qsizetype i) const {
    return i >= 0 && i < quantosBlocos() ? _blocos[size_t(i)].vista : nullptr;
}

QList<QWidget*> TextoRico::vistas() const {
    QList<QWidget*> r;
    for (const qsizetype i : _comVista)
        r.append(_blocos[size_t(i)].vista);
    return r;
}

QList<TextoDeBloco*> TextoRico::textosDoBloco(qsizetype i) const {
    QWidget* v = vista(i);
    if (!v)
        return {};
    if (auto* texto = qobject_cast<TextoDeBloco*>(v))
        return {texto};
    return v->findChildren<TextoDeBloco*>();
}

int TextoRico::topoDoBloco(qsizetype i) const {
    return _topos().at(size_t(std::clamp<qsizetype>(i, 0, quantosBlocos())));
}

qsizetype TextoRico::mostradoAte() const {
    return _leituraCompleta ? _mostradoAte : std::min(_limite, _texto.size());
}

bool TextoRico::dobrado() const {
    return !QStringView(_texto).mid(mostradoAte()).trimmed().isEmpty();
}

bool TextoRico::completo() const {
    return _leituraCompleta && _proximaPerto() < 0;
}

Botao* TextoRico::botaoMais() const {
    return _mais && !_mais->isHidden() ? _mais : nullptr;
}

// ---- reading ----

void TextoRico::_reconstruir(bool tudo, const QString& anterior) {
    // A block read from the keyboard while the reply grows keeps the focus in its new view.
    ManterFoco foco(this);
    const Cores& cores = Tema::de(this);
    const bool outrasCores = &cores != _cores;
    _cores = &cores;
    if (tudo || outrasCores) {
        // Every view is made again where it shows; another size measures every block again.
        const std::vector<qsizetype> feitas(_comVista.cbegin(), _comVista.cend());
        for (const qsizetype i : feitas)
            _soltarVista(i);
        if (tudo)
            for (Bloco& b : _blocos)
                b.largura = -1;
    }
    if (tudo || (outrasCores && _texto == anterior)) {
        if (tudo)
            _toposDosBlocos.todos();
        _mudou();
        _primeirasVistas();
        _assentar(true);
        return;
    }

    const bool cresceu = !_blocos.empty() && _texto.startsWith(anterior);
    if (cresceu && !(_leituraCompleta && _mostradoAte >= anterior.size())) {
        // Read in part, or shown in part: what grew is read in its turn, or waits behind the
        // button.
        _mudou();
        _assentar(false);
        return;
    }
    std::vector<Bloco> antigos;
    if (cresceu) {
        // All of it showed: all it gains shows, and only its last block is read again.
        _limite = std::numeric_limits<qsizetype>::max();
        _alturaLimite = std::numeric_limits<qint64>::max();
        antigos.push_back(std::move(_blocos.back()));
        _blocos.pop_back();
        _comVista.erase(qsizetype(_blocos.size()));
        _lido = antigos.back().lido.inicio;
        _alturaLida = std::max<qint64>(0, _alturaLida - _estimar(antigos.back().lido,
                                                                  _larguraDeReferencia()));
    } else {
        antigos = std::move(_blocos);
        _blocos.clear();
        _comVista.clear();
        _toposDosBlocos.todos();
        _resto = {};
        _lido = 0;
        _alturaLida = 0;
        _limite = porPagina;
        _alturaLimite = alturaPorPagina;
    }
    _leituraCompleta = false;
    const qsizetype primeiro = qsizetype(_blocos.size());
    _toposDosBlocos.mudou(primeiro);
    _ler();
    // Blocks equal to the ones shown keep their views and heights; a streamed paragraph or code
    // block that grew takes what it gained in place.
    for (size_t k = 0; k < antigos.size(); ++k) {
        Bloco& velho = antigos[k];
        const size_t i = size_t(primeiro) + k;
        if (!velho.vista)
            continue;
        bool fica = false;
        if (i < _blocos.size()) {
            Bloco& novo = _blocos[i];
            const BlocoLido& a = velho.lido;
            const BlocoLido& b = novo.lido;
            const bool igual = a.tipo == b.tipo && a.fim - a.inicio == b.fim - b.inicio &&
                               QStringView(anterior).mid(a.inicio, a.fim - a.inicio) ==
                                   QStringView(_texto).mid(b.inicio, b.fim - b.inicio);
            if (igual) {
                novo.vista = velho.vista;
                novo.altura = velho.altura;
                novo.largura = velho.largura;
                fica = true;
            } else if (a.tipo == b.tipo && a.inicio == b.inicio && cresceu) {
                novo.vista = velho.vista;
                fica = _emLugar(qsizetype(i), blocoEm(anterior, a), blocoEm(_texto, b), cores);
                if (fica) {
                    novo.altura = velho.altura;
                    novo.largura = -2;
                } else {
                    novo.vista = nullptr;
                }
            }
            if (fica)
                _comVista.insert(qsizetype(i));
        }
        if (!fica) {
            velho.vista->hide();
            velho.vista->deleteLater();
        }
        velho.vista = nullptr;
    }
    _mudou();
    _primeirasVistas();
    _assentar(true, cresceu);
}

void TextoRico::_primeirasVistas() {
    if (isVisible())
        return;
    // Not shown yet: a pass's worth of views from the start, as its holder measures it before it
    // shows (a short reply is measured at its real height at once).
    for (qsizetype i = 0; i < std::min<qsizetype>(vistasPorPasso, quantosBlocos()); ++i)
        if (!_blocos[size_t(i)].vista)
            _fazerVista(i);
}

int TextoRico::_larguraDeReferencia() const {
    return width() > 0 && testAttribute(Qt::WA_WState_Created) ? width() : 700;
}

bool TextoRico::_ler() {
    // Paced by time: reading a megabyte takes a few passes' worth, whatever the machine.
    QElapsedTimer relogio;
    relogio.start();
    bool leu = false;
    while (!_leituraCompleta && (!leu || relogio.elapsed() < msPorPasso)) {
        _lerPasso(lidosDeUmaVez);
        leu = true;
    }
    return leu;
}

bool TextoRico::_lerPasso(qsizetype quanto) {
    if (_leituraCompleta)
        return false;
    _toposDosBlocos.mudou(quantosBlocos());
    const qsizetype tamanho = _texto.size();
    const qsizetype ate = _limite - _lido <= quanto ? _limite : _lido + quanto;
    const BlocosLidos r = lerBlocos(_texto, _lido, ate >= tamanho ? -1 : ate);
    const int largura = _larguraDeReferencia();
    for (const BlocoLido& b : r.blocos) {
        const int h = _estimar(b, largura);
        // The page ends before a block its height has no room for (the first one always).
        if (!_blocos.empty() && _alturaLida + h > _alturaLimite) {
            _lido = b.inicio;
            _fimDaPagina(b.inicio);
            return false;
        }
        _alturaLida += h;
        _blocos.push_back({.lido = b});
    }
    _lido = r.lido;
    if (_lido >= tamanho || _lido >= _limite)
        _fimDaPagina(_lido);
    return !_leituraCompleta;
}

void TextoRico::_fimDaPagina(qsizetype onde) {
    _leituraCompleta = true;
    _mostradoAte = onde;
}

void TextoRico::mostrarMais() {
    if (!dobrado())
        return;
    _limite = mostradoAte() + porPagina;
    _alturaLimite = _alturaLida + alturaPorPagina;
    _lido = mostradoAte();
    _leituraCompleta = false;
    _ler();
    _mudou();
    _assentar(false);
}

// ---- heights ----

int TextoRico::_estimar(const BlocoLido& b, int largura) const {
    // The fonts' advances, read once per size: every block not built is estimated from them.
    if (_avancos.tamanho != _tamanho) {
        _avancos = {.tamanho = _tamanho,
                    .texto = _avancoMedio(fonteDosControles(_tamanho)),
                    .titulo = _avancoMedio(fonteDosControles(15.5, 600)),
                    .codigo = QFontMetricsF(fonteDosControles(12.5, 400, true))
                                  .horizontalAdvance(u'M')};
    }
    const int linha = int(std::round(_tamanho * 1.55));
    switch (b.tipo) {
    case TipoDeBloco::paragrafo:
        return int(_linhas(b.caracteres, _avancos.texto, largura) * linha) + 10;
    case TipoDeBloco::titulo:
        return 4 + int(_linhas(b.caracteres, _avancos.titulo, largura) * std::round(15.5 * 1.35)) +
               8;
    case TipoDeBloco::lista: {
        // Each item a line at least, and its share of the lines the whole would take.
        const qint64 juntas = _linhas(b.caracteres, _avancos.texto, largura - 13);
        const qint64 linhas = std::max<qint64>(b.linhas, juntas + b.linhas / 2);
        return int(linhas * linha + 4 * b.linhas + 10);
    }
    case TipoDeBloco::codigo: {
        const qint64 juntas = _linhas(b.caracteres, _avancos.codigo, largura - 24);
        const qint64 linhas = std::max<qint64>(b.linhas, juntas + b.linhas / 3);
        return int(24 + linhas * std::round(12.5 * 1.5) + 10);
    }
    }
    return linha;
}

int TextoRico::_alturaEm(qsizetype i, int largura) const {
    const Bloco& b = _blocos[size_t(i)];
    // A view not measured at this width, or not shown yet, is asked (its own measures are kept).
    if (b.vista && (b.largura != largura || !isVisible())) {
        const int h = b.vista->hasHeightForWidth() ? b.vista->heightForWidth(largura) : -1;
        return h >= 0 ? h : b.vista->sizeHint().height();
    }
    if (b.largura == largura)
        return b.altura;
    if (b.largura > 0) {
        // Measured at another width: that height, scaled as the estimates scale.
        const int antes = _estimar(b.lido, b.largura);
        return antes > 0 ? int(qint64(b.altura) * _estimar(b.lido, largura) / antes)
                         : _estimar(b.lido, largura);
    }
    return _estimar(b.lido, largura);
}

int TextoRico::_alturaDoResto(int largura) const {
    if (_leituraCompleta)
        return 0;
    const qsizetype resto = std::min(_limite, _texto.size()) - _lido;
    if (resto <= 0)
        return 0;
    // At the height a character of what was read takes.
    const double porCaractere =
        _lido > 0 && _alturaLida > 0
            ? double(_alturaLida) / double(_lido) * _larguraDeReferencia() / std::max(1, largura)
            : std::round(_tamanho * 1.55) * _avancos.texto / std::max(1, largura);
    return int(std::min<double>(double(resto) * porCaractere, double(alturaPorPagina)));
}

const std::vector<int>& TextoRico::_topos() const {
    const int largura = width();
    if (_larguraDosTopos != largura) {
        _larguraDosTopos = largura;
        _toposDosBlocos.todos();
    }
    const qsizetype n = quantosBlocos();
    return _toposDosBlocos.ate(n, n, [&](qsizetype k) { return _alturaEm(k, largura); });
}

qsizetype TextoRico::_blocoEm(int y) const {
    _topos();
    return _toposDosBlocos.itemEm(y, quantosBlocos());
}

int TextoRico::heightForWidth(int largura) const {
    int botao = 0;
    if (_mais && !_mais->isHidden())
        botao = _mais->sizeHint().height();
    // Shown, its views tell it when their heights change (a layout request); not shown yet, they
    // cannot (their polish, a first measure), so they are asked again.
    const bool visivel = isVisible();
    if (visivel && largura == width()) {
        return _topos().back() + _alturaDoResto(largura) + botao;
    }
    if (visivel)
        for (const auto& [medida, altura] : _medidas)
            if (medida == largura)
                return altura;
    qint64 total = 0;
    for (qsizetype i = 0; i < quantosBlocos(); ++i)
        total += _alturaEm(i, largura);
    const int altura = int(std::min<qint64>(total + _alturaDoResto(largura) + botao, QWIDGETSIZE_MAX));
    if (!visivel)
        return altura;
    if (_medidas.size() >= 8)
        _medidas.removeFirst();
    _medidas.append({largura, altura});
    return altura;
}

QSize TextoRico::sizeHint() const {
    const int largura = width() > 0 ? width() : 400;
    return {largura, heightForWidth(largura)};
}

QSize TextoRico::minimumSizeHint() const {
    // Never squeezed below its blocks (a layout that shares out a height without asking each
    // item its height for its width would cut its text): as tall as its height at the width it
    // was given, once one was (a width guessed before would ask for a height of no one's).
    if (!testAttribute(Qt::WA_Resized))
        return {0, 0};
    return {0, heightForWidth(width())};
}

void TextoRico::_mudou() {
    _medidas.clear();
    _alturaAvisada = -1;
    _atualizarBotao();
    updateGeometry();
}

// ---- views near what is shown ----

TextoRico::Regioes TextoRico::_regioes() const {
    Regioes r;
    if (!isVisible() || width() <= 0)
        return r;
    // What the widgets around this one let show of it: a scroll area's viewport, the window.
    QRect janela(-_grande, -_grande, 2 * _grande, 2 * _grande);
    QPoint desvio;
    for (const QWidget* w = this; !w->isWindow();) {
        const QWidget* pai = w->parentWidget();
        if (!pai)
            break;
        desvio += w->pos();
        janela &= pai->rect().translated(-desvio);
        w = pai;
    }
    // The blocks past this view's present height count: it grows to hold them.
    const int altura = std::max(height(), _topos().back());
    const QRect conteudo(0, 0, width(), altura);
    r.alturaDaVista = std::clamp(janela.height(), 1, _grande);
    r.visivel = janela & conteudo;
    r.perto = janela.adjusted(0, -r.alturaDaVista, 0, r.alturaDaVista) & conteudo;
    return r;
}

qsizetype TextoRico::_proximaPerto() const {
    const Regioes r = _regioes();
    if (r.perto.isEmpty() || _blocos.empty())
        return -1;
    // What shows first, then below it (the way a reader goes), then above it.
    const qsizetype de = _blocoEm(r.perto.top());
    const qsizetype ate = _blocoEm(r.perto.bottom());
    const qsizetype topo = r.visivel.isEmpty() ? de : _blocoEm(r.visivel.top());
    for (qsizetype i = topo; i <= ate; ++i)
        if (!_blocos[size_t(i)].vista)
            return i;
    for (qsizetype i = topo - 1; i >= de; --i)
        if (!_blocos[size_t(i)].vista)
            return i;
    return -1;
}

void TextoRico::_fazerVista(qsizetype i) {
    Bloco& b = _blocos[size_t(i)];
    // Before it shows, this view's width is no one's: its texts are measured at the widths asked.
    const int largura = isVisible() ? width() : 0;
    QWidget* v = _vista(blocoEm(_texto, b.lido), *_cores, largura);
    v->setParent(this);
    if (largura > 0) {
        v->setGeometry(0, _topos()[size_t(i)], largura, _alturaEm(i, largura));
    }
    v->show();
    b.vista = v;
    b.largura = -2;
    _comVista.insert(i);
    _toposDosBlocos.mudou(i);
}

void TextoRico::_soltarVista(qsizetype i) {
    Bloco& b = _blocos[size_t(i)];
    if (!b.vista)
        return;
    b.vista->hide();
    b.vista->deleteLater();
    b.vista = nullptr;
    _comVista.erase(i);
    if (b.largura == -2)
        b.largura = -1;
}

void TextoRico::_assentar(bool medir, bool porTempo) {
    if (_assentando) {
        _denovo = true;
        return;
    }
    _assentando = true;
    const int largura = width();
    const Regioes inicio = _regioes();
    // The view at the top of what shows, when blocks above it may take other heights: where it
    // stood, to keep it there.
    QPointer<QWidget> lida;
    int ondeEstava = 0;
    if (!inicio.visivel.isEmpty() && inicio.visivel.top() > 0 && quantosBlocos() > 0) {
        for (qsizetype i = _blocoEm(inicio.visivel.top()); i < quantosBlocos(); ++i)
            if (QWidget* v = _blocos[size_t(i)].vista; v && v->y() >= inicio.visivel.top()) {
                lida = v;
                ondeEstava = v->y();
                break;
            }
    }
    if (!inicio.perto.isEmpty() && quantosBlocos() > 0) {
        QElapsedTimer relogio;
        relogio.start();
        int novas = 0;
        for (int passo = 0; passo < 4; ++passo) {
            // What shows gets its views now, a pass's worth of them (a view shown at once, or
            // a scroll step, brings a few; the rest come in the passes that follow); what a
            // streamed update brought, a pass's worth of time, so that an update of many
            // paragraphs leaves most of its frame to the rest of the window.
            const Regioes r = passo == 0 ? inicio : _regioes();
            if (!r.visivel.isEmpty())
                for (qsizetype i = _blocoEm(r.visivel.top()), ate = _blocoEm(r.visivel.bottom());
                     i <= ate; ++i) {
                    if (_blocos[size_t(i)].vista)
                        continue;
                    if (novas >= vistasPorPasso ||
                        (porTempo && novas > 0 && relogio.elapsed() >= msPorPasso))
                        break;
                    _fazerVista(i);
                    ++novas;
                }
            bool mudou = false;
            for (const qsizetype i : _comVista) {
                Bloco& b = _blocos[size_t(i)];
                if (!medir && b.largura == largura)
                    continue;
                // At its width first: a text measured at the width it has is laid out once.
                if (b.vista->width() != largura)
                    b.vista->resize(largura, b.vista->height());
                int h = b.vista->hasHeightForWidth() ? b.vista->heightForWidth(largura) : -1;
                if (h < 0)
                    h = b.vista->sizeHint().height();
                if (h != b.altura || b.largura != largura) {
                    mudou = true;
                    _toposDosBlocos.mudou(i);
                }
                b.altura = h;
                b.largura = largura;
            }
            medir = false;
            if (!mudou)
                break;
        }
        // The views made in their places; those far from what shows go (not one that holds the
        // focus or a selection).
        const Regioes r = _regioes();
        const int longe = 2 * r.alturaDaVista;
        const QWidget* foco = QApplication::focusWidget();
        const std::vector<qsizetype> feitas(_comVista.cbegin(), _comVista.cend());
        for (const qsizetype i : feitas) {
            Bloco& b = _blocos[size_t(i)];
            const int topo = _topos()[size_t(i)];
            const int altura = _alturaEm(i, largura);
            const bool distante =
                topo + altura < r.perto.top() - longe || topo > r.perto.bottom() + longe;
            bool guardar = foco && (b.vista == foco || b.vista->isAncestorOf(foco));
            if (distante && !guardar)
                for (TextoDeBloco* t : textosDoBloco(i))
                    guardar = guardar || t->textCursor().hasSelection();
            if (distante && !guardar)
                _soltarVista(i);
            else
                b.vista->setGeometry(0, topo, largura, altura);
        }
        if (_proximaPerto() >= 0)
            _pedirContinuar();
    }
    if (lida && lida->y() != ondeEstava)
        _manterOQueSeLe(lida->y() - ondeEstava);
    if (!_leituraCompleta)
        _pedirContinuar();
    if (_mais && !_mais->isHidden()) {
        const QSize s = _mais->sizeHint();
        _mais->setGeometry(0, _topos().back() + _alturaDoResto(largura), s.width(),
                           s.height());
    }
    _assentando = false;
    _medidas.clear();
    // Compared with the height its holder last had of it: the views made meanwhile (a pass's
    // worth, outside this) changed it too.
    if (const int altura = heightForWidth(largura); altura != _alturaAvisada) {
        _alturaAvisada = altura;
        updateGeometry();
    }
    if (_denovo) {
        _denovo = false;
        _assentar(false);
    }
}

QScrollArea* TextoRico::_areaQueSegura() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
        // The conversation's list keeps its reader's place itself.
        if (qobject_cast<QAbstractScrollArea*>(w))
            return nullptr;
    }
    return nullptr;
}

void TextoRico::_manterOQueSeLe(int desvio) {
    // A plain scroll area keeps its scroll bar's value as its content grows above what shows:
    // moved by as much when its content takes the new height (this view's resize), and what its
    // range did not hold then, once it has laid out the new height.
    if (!_areaQueSegura())
        return;
    _aCompensar += desvio;
    _noPassoSeguinte(_compensacaoPedida, [this] { _compensar(); });
}

void TextoRico::_compensar() {
    QScrollArea* area = _areaQueSegura();
    if (!area || _aCompensar == 0) {
        _aCompensar = 0;
        return;
    }
    QScrollBar* barra = area->verticalScrollBar();
    const int antes = barra->value();
    barra->setValue(antes + _aCompensar);
    _aCompensar -= barra->value() - antes;
}

void TextoRico::_noPassoSeguinte(bool& pedido, const std::function<void()>& fazer) {
    // Once, however often asked before it runs.
    if (pedido)
        return;
    pedido = true;
    QTimer::singleShot(0, this, [this, &pedido, fazer] {
        pedido = false;
        fazer();
    });
}

void TextoRico::_pedirContinuar() {
    // After the frame that shows this pass.
    _noPassoSeguinte(_continuarPedido, [this] { _continuar(); });
}

void TextoRico::_continuar() {
    if (_ler() || (_mais && _resto.contado < _resto.ate))
        _mudou();
    qsizetype proxima = -1;
    _aosPoucos.fazer(
        true,
        [&] {
            proxima = _proximaPerto();
            return proxima >= 0;
        },
        [&] { _fazerVista(proxima); });
    _assentar(false);
}

void TextoRico::_observar() {
    for (const QPointer<QWidget>& w : std::as_const(_observados))
        if (w)
            w->removeEventFilter(this);
    _observados.clear();
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        _observados.append(w);
    }
}

void TextoRico::_aoMudarAVolta(QEvent::Type tipo, bool proprio) {
    switch (tipo) {
    case QEvent::ParentChange:
        _observar();
        break;
    case QEvent::Show:
        if (proprio)
            _observar();
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
        if (proprio && tipo == QEvent::Resize) {
            // Resized by its holder to a new height: what the reader reads is kept in place.
            if (_aCompensar != 0)
                _compensar();
            // Another width: another least height.
            if (width() != _larguraDoMinimo) {
                _larguraDoMinimo = width();
                updateGeometry();
            }
        }
        // Moved (a scroll), shown or resized, this view or a holder: other blocks may be in
        // sight; resized or shown, the views made are measured at the width it has.
        if (isVisible())
            _assentar(proprio && tipo != QEvent::Move);
        break;
    default:
        break;
    }
}

bool TextoRico::eventFilter(QObject* o, QEvent* e) {
    // A short text with every block's view: a holder's move (a scroll) changes nothing here.
    const bool todas = _leituraCompleta && quantosBlocos() <= 2 * vistasPorPasso &&
                       qsizetype(_comVista.size()) == quantosBlocos();
    if (e->type() == QEvent::ParentChange || !todas)
        _aoMudarAVolta(e->type(), false);
    return QWidget::eventFilter(o, e);
}

bool TextoRico::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        // A view's height changed (its text grew, its own layout settled).
        _assentar(true);
        return true;
    }
    _aoMudarAVolta(e->type(), true);
    if (temaPodeTerMudado(e) && &Tema::de(this) != _cores)
        _reconstruir(false, _texto);
    return QWidget::event(e);
}

void TextoRico::_atualizarBotao() {
    if (!dobrado()) {
        if (_mais && !_mais->isHidden())
            _mais->hide();
        return;
    }
    // Counted in what it says: the bytes of the text still folded away, a part a pass (the rest
    // of a reply of megabytes is not gone over in one pass for a label); a text that grew is
    // counted on from where the count got.
    const qsizetype de = mostradoAte();
    if (_resto.de != de || _resto.ate > _texto.size())
        _resto = {.de = de, .ate = de, .contado = de};
    _resto.ate = _texto.size();
    const qsizetype ate = std::min(_resto.ate, _resto.contado + contadosPorPasso);
    _resto.bytes += bytesEmUtf8(QStringView(_texto).mid(_resto.contado, ate - _resto.contado));
    _resto.contado = ate;
    if (_resto.contado < _resto.ate) {
        _pedirContinuar();
        // The last label stands (a page's end far below what shows) until the count is done.
        if (!_mais || _mais->isHidden())
            return;
    }
    const QString rotulo =
        T::x(u"texto_mostrar_mais"_s, {{u"tamanho"_s, Fmt::bytes(_resto.bytes)}});
    if (!_mais) {
        // One button for the whole life of the view: it keeps the focus across its presses.
        _mais = new Botao({.texto = rotulo,
                           .aoTocar = [this] { mostrarMais(); },
                           .tipo = TipoBotao::contorno,
                           .compacto = true},
                          this);
    } else if (_mais->text() != rotulo && _resto.contado >= _resto.ate) {
        _mais->setText(rotulo);
    }
    if (_mais->isHidden())
        _mais->show();
}

// ---- the views ----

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
    // One edit: after each run Qt's cursor would look for its place in the whole paragraph.
    c.beginEditBlock();
    for (qsizetype j = de; j < trechos.size(); ++j) {
        const Trecho& t = trechos.at(j);
        const QString resto = j == de && dentro > 0 ? t.texto.mid(dentro) : t.texto;
        if (!resto.isEmpty())
            c.insertText(resto, formatoDe(t.tipo));
    }
    c.endEditBlock();
    texto->medirDeNovo();
}

bool TextoRico::_emLugar(qsizetype i, const BlocoRico& antigo, const BlocoRico& novo,
                         const Cores& cores) {
    if (antigo.tipo != novo.tipo)
        return false;
    const QList<TextoDeBloco*> textos = textosDoBloco(i);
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
    };
    switch (novo.tipo) {
    case TipoDeBloco::paragrafo:
        if (antigo.trechos.size() != 1 || novo.trechos.size() != 1)
            return false;
        _preencher(texto, &antigo.trechos.first(), novo.trechos.first(), cores);
        return true;
    case TipoDeBloco::codigo: {
        const QTextCharFormat formato = _formato(12.5, 400, true, cores.texto);
        QTextCursor c(texto->document());
        if (novo.texto.startsWith(antigo.texto)) {
            c.movePosition(QTextCursor::End);
            c.insertText(novo.texto.mid(antigo.texto.size()), formato);
        } else {
            c = _comecar(texto, _blocoDeLinhas(12.5, 1.5));
            c.insertText(novo.texto, formato);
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

QWidget* TextoRico::_vista(const BlocoRico& bloco, const Cores& cores, int largura) {
    // Each text is told the width it will get, less what stands beside it: it is measured at
    // its width before it shows, and a guessed width would lay its text out once for nothing.
    const auto naLargura = [largura](TextoDeBloco* t, int recuo) {
        if (largura > recuo)
            t->resize(largura - recuo, t->height());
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
        texto->setContentsMargins(_margens(bloco.tipo));
        return naLargura(texto, 0);
    }
    auto* vista = new QWidget;
    auto* l = new QVBoxLayout(vista);
    l->setContentsMargins(_margens(bloco.tipo));
    l->setSpacing(0);
    if (bloco.tipo == TipoDeBloco::lista) {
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
        return vista;
    }
    auto* caixa = new _CaixaDeCodigo(cores, vista);
    auto* dentro = new QVBoxLayout(caixa);
    dentro->setContentsMargins(12, 12, 12, 12);
    auto* texto = new TextoDeBloco(true);
    QTextCursor c = _comecar(texto, _blocoDeLinhas(12.5, 1.5));
    c.insertText(bloco.texto, _formato(12.5, 400, true, cores.texto));
    texto->medirDeNovo();
    dentro->addWidget(naLargura(texto, 2 * 12));
    l->addWidget(caixa);
    return vista;
}
