#include "ui/conversa/texto_digitando.h"

#include "base/relogio.h"
#include "ui/controles/em_vista.h"
#include "ui/controles/tema.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int intervaloDaDigitacao = 16;
constexpr int tamanhoDaCauda = 40;
const QChar reticencias = QChar(0x2026);
} // namespace

TextoDigitando::TextoDigitando(const QString& texto, bool animar, QWidget* pai)
    : QWidget(pai), _texto(texto), _mostrado(texto) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (animar) {
        _total = static_cast<int>(texto.size());
        _pronto = texto.isEmpty();
        _esperaPrimeiroQuadro = !_pronto;
    }
}

TextoDigitando::~TextoDigitando() = default;

int TextoDigitando::baseDe(const QString& anterior, const QString& novo) {
    if (anterior.isEmpty())
        return 0;
    QStringView velho(anterior);
    if (velho.startsWith(reticencias))
        velho = velho.mid(1);
    const QStringView cauda = velho.right(tamanhoDaCauda);
    if (cauda.isEmpty())
        return 0;
    const qsizetype onde = QStringView(novo).lastIndexOf(cauda);
    return onde < 0 ? 0 : static_cast<int>(onde + cauda.size());
}

void TextoDigitando::definirTexto(const QString& texto) {
    _texto = texto;
    if (_esperaPrimeiroQuadro) {
        // Not drawn yet: the first run, still to come, types this text instead.
        _mostrado = texto;
        _total = static_cast<int>(texto.size());
        _pronto = texto.isEmpty();
        _esperaPrimeiroQuadro = !_pronto;
        updateGeometry();
        _repintar();
        return;
    }
    if (texto != _mostrado)
        _comecar(_mostrado, texto);
}

void TextoDigitando::definirEstilo(const std::optional<EstiloDeTexto>& estilo) {
    _estilo = estilo;
    updateGeometry();
    _repintar();
}

void TextoDigitando::definirMaxLinhas(int linhas) {
    _maxLinhas = std::max(1, linhas);
    updateGeometry();
    _repintar();
}

void TextoDigitando::definirCorCursor(const std::optional<QColor>& cor) {
    _corCursor = cor;
    _repintar();
}

void TextoDigitando::_comecar(const QString& anterior, const QString& novo) {
    _primeiraNaFila = false;
    if (_ticker)
        _ticker->stop();
    // Before `_mostrado` changes: `anterior` may be a reference to it.
    _base = baseDe(anterior, novo);
    _mostrado = novo;
    updateGeometry();
    _total = static_cast<int>(novo.size()) - _base;
    if (semMovimento(this) || novo.isEmpty() || _total <= 0) {
        _pronto = true;
        _repintar();
        return;
    }
    _duracaoMs = static_cast<int>(
        std::clamp<qint64>(qint64(_total) * msPorCaractere, duracaoMinimaMs, duracaoMaximaMs));
    _digitados = 0;
    _pronto = false;
    _repintar();
    if (!_ticker) {
        _ticker = new QTimer(this);
        _ticker->setTimerType(Qt::PreciseTimer);
        _ticker->setInterval(intervaloDaDigitacao);
        connect(_ticker, &QTimer::timeout, this, [this] {
            // Out of sight it waits for its next paint (see paintEvent); the typing is timed
            // from its start, so it goes on where it would be.
            if (!emVista(this)) {
                _ticker->stop();
                return;
            }
            ++_quadros;
            _passo(Relogio::epochMs() - _inicio);
        });
    }
    _inicio = Relogio::epochMs();
    if (isVisible())
        _ticker->start();
}

void TextoDigitando::_passo(qint64 decorridoMs) {
    // A clock set back counts as no time; past the end, as the end.
    const qint64 e = std::clamp<qint64>(decorridoMs, 0, _duracaoMs);
    const qint64 mostrar = (qint64(_total) * e + _duracaoMs - 1) / _duracaoMs;
    const int antes = _visiveis();
    const bool prontoAntes = _pronto;
    _digitados = static_cast<int>(mostrar);
    if (_digitados >= _total) {
        _ticker->stop();
        _pronto = true;
    }
    // Only a change of what is drawn is worth a frame.
    if (_visiveis() != antes || _pronto != prontoAntes)
        _repintar();
}

int TextoDigitando::_visiveis() const {
    const auto tamanho = static_cast<int>(_mostrado.size());
    if (_pronto)
        return tamanho;
    int n = std::min(_base + _digitados, tamanho);
    // Never end inside a surrogate pair: half a character draws as a broken glyph.
    if (n > 0 && n < tamanho && _mostrado.at(n - 1).isHighSurrogate())
        --n;
    return n;
}

QString TextoDigitando::visivel() const {
    return _mostrado.left(_visiveis());
}

void TextoDigitando::_repintar() {
    ++_repinturas;
    update();
}

QFont TextoDigitando::_fonte() const {
    return _estilo ? _estilo->fonte() : font();
}

bool TextoDigitando::_dispor(QTextLayout& layout, qreal largura) const {
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    const qreal alturaMinima = _estilo ? _estilo->tamanho * _estilo->alturaDaLinha : 0;
    qreal y = 0;
    int linhas = 0;
    layout.beginLayout();
    while (linhas < _maxLinhas) {
        QTextLine linha = layout.createLine();
        if (!linha.isValid())
            break;
        linha.setLineWidth(largura);
        linha.setPosition(QPointF(0, y));
        y += std::max(linha.height(), alturaMinima);
        ++linhas;
    }
    layout.endLayout();
    if (linhas == 0)
        return false;
    const QTextLine ultima = layout.lineAt(linhas - 1);
    return ultima.textStart() + ultima.textLength() < layout.text().size();
}

int TextoDigitando::heightForWidth(int largura) const {
    // Measured on the whole text with its caret, so the height holds still while it types.
    QTextLayout layout(_mostrado + cursor, _fonte());
    _dispor(layout, std::max(1, largura));
    const QFontMetricsF metricas(_fonte());
    qreal altura = metricas.height();
    if (layout.lineCount() > 0) {
        const QTextLine ultima = layout.lineAt(layout.lineCount() - 1);
        altura = ultima.y() + ultima.height();
    }
    return static_cast<int>(std::ceil(altura));
}

QSize TextoDigitando::sizeHint() const {
    const QFontMetricsF metricas(_fonte());
    // One line of the whole text; the layout narrows it and asks heightForWidth.
    const int largura = static_cast<int>(std::ceil(metricas.horizontalAdvance(_mostrado + cursor)));
    return {largura, heightForWidth(largura)};
}

QSize TextoDigitando::minimumSizeHint() const {
    const QFontMetricsF metricas(_fonte());
    return {static_cast<int>(std::ceil(metricas.horizontalAdvance(QString(reticencias) + cursor))),
            static_cast<int>(std::ceil(metricas.height()))};
}

void TextoDigitando::paintEvent(QPaintEvent*) {
    // Painted means in sight again.
    if (!_pronto && _ticker && !_ticker->isActive())
        _ticker->start();
    QPainter p(this);
    const QFont fonte = _fonte();
    const QColor corDoTexto =
        _estilo && _estilo->cor.isValid() ? _estilo->cor : palette().color(QPalette::WindowText);
    const QColor corDoCursor = _corCursor ? *_corCursor : Tema::de(this).azul;
    QString texto = visivel();
    QList<QTextLayout::FormatRange> formatos;
    if (!_pronto) {
        QTextLayout::FormatRange faixa;
        faixa.start = static_cast<int>(texto.size());
        faixa.length = 1;
        faixa.format.setForeground(corDoCursor);
        formatos.append(faixa);
        texto += cursor;
    }

    p.setPen(corDoTexto);
    QTextLayout layout(texto, fonte);
    layout.setFormats(formatos);
    const qreal largura = width();
    const bool cortado = _dispor(layout, largura);
    const int linhas = layout.lineCount();
    for (int i = 0; i < linhas - (cortado ? 1 : 0); ++i)
        layout.lineAt(i).draw(&p, QPointF());
    if (cortado) {
        // The last line shown takes the rest of the text on one line, ended by "…"; the caret
        // (always last) is part of what is cut away.
        const QTextLine ultima = layout.lineAt(linhas - 1);
        QString resto = texto.mid(ultima.textStart());
        resto.replace(u'\n', u' ');
        const QString cortada = QFontMetricsF(fonte).elidedText(resto, Qt::ElideRight, largura);
        QTextLayout ultimaLinha(cortada, fonte);
        ultimaLinha.beginLayout();
        QTextLine linha = ultimaLinha.createLine();
        linha.setLineWidth(largura);
        linha.setPosition(QPointF(0, ultima.y()));
        ultimaLinha.endLayout();
        ultimaLinha.draw(&p, QPointF());
    }

    if (std::exchange(_esperaPrimeiroQuadro, false)) {
        // The first run starts once this frame is out, if the view is still shown then.
        _primeiraNaFila = true;
        QTimer::singleShot(0, this, [this] {
            if (_primeiraNaFila && isVisible() && !_pronto)
                _comecar(QString(), _mostrado);
        });
    }
}

void TextoDigitando::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    // Under reduced motion the first text shows whole from the first frame on.
    if (_esperaPrimeiroQuadro && semMovimento(this)) {
        _esperaPrimeiroQuadro = false;
        _pronto = true;
    }
    if (!_pronto && _ticker)
        _ticker->start();
}

void TextoDigitando::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    if (_ticker)
        _ticker->stop();
}
