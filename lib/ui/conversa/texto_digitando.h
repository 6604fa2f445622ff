#pragma once

#include "ui/controles/montar_tema.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QTimer;
class QTextLayout;

// A short text that grows while the agent works, shown as if typed: when the text changes,
// only its new part is typed out behind a caret, within at most 1.8 s however much arrives.
// The text is cut with an ellipsis after `maxLinhas` lines. Under reduced motion every change
// shows at once. A frame ticker reads the elapsed time from Relogio, so a test that fixes the
// clock moves a run by advancing it. The ticker runs only while the view is shown and in sight
// (not scrolled away, its window exposed); a run out of sight goes on at its next paint.
class TextoDigitando : public QWidget {
    Q_OBJECT
public:
    static constexpr QChar cursor = QChar(0x258D); // ▍
    static constexpr int msPorCaractere = 28;
    static constexpr int duracaoMinimaMs = 300;
    static constexpr int duracaoMaximaMs = 1800;

    // With `animar` the first text is typed too (once the view has been drawn); without it
    // only later changes are.
    explicit TextoDigitando(const QString& texto, bool animar = false, QWidget* pai = nullptr);
    ~TextoDigitando() override;

    // The view given another text: a run types what is new in it.
    void definirTexto(const QString& texto);
    // None: the view's own font and text colour.
    void definirEstilo(const std::optional<EstiloDeTexto>& estilo);
    void definirMaxLinhas(int linhas);
    // None: the palette's primary colour.
    void definirCorCursor(const std::optional<QColor>& cor);

    const QString& texto() const { return _texto; }
    int maxLinhas() const { return _maxLinhas; }

    // Where the new text starts to differ from what was shown of the old one: just after the
    // last place in `novo` where the old text's last 40 characters (a leading "…" dropped)
    // occur, else 0. So a text that grows at its end, or whose start is cut and replaced by
    // "…", types only what is new.
    static int baseDe(const QString& anterior, const QString& novo);

    // The run going on, or the last one.
    const QString& mostrado() const { return _mostrado; }
    int base() const { return _base; }
    int digitados() const { return _digitados; }
    int total() const { return _total; }
    int duracaoMs() const { return _duracaoMs; }
    // No run is going on: the whole text shows, without the caret.
    bool pronto() const { return _pronto; }
    // The part of the text drawn now, without the caret.
    QString visivel() const;
    // Repaints asked for since the view was made.
    int repinturas() const { return _repinturas; }
    // Ticks the frame ticker has run since the view was made.
    int quadros() const { return _quadros; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;

private:
    void _comecar(const QString& anterior, const QString& novo);
    void _passo(qint64 decorridoMs);
    int _visiveis() const;
    void _repintar();
    QFont _fonte() const;
    // Lays `texto` out in lines of `largura`, at most `_maxLinhas`; true when some was left out.
    bool _dispor(QTextLayout& layout, qreal largura) const;

    QString _texto;
    std::optional<EstiloDeTexto> _estilo;
    int _maxLinhas = 2;
    std::optional<QColor> _corCursor;

    QString _mostrado;
    int _base = 0;
    int _digitados = 0;
    int _total = 0;
    int _duracaoMs = 0;
    bool _pronto = true;
    // With `animar`, the first run waits for the first frame.
    bool _esperaPrimeiroQuadro = false;
    // The first frame is out and the first run is to start (unless a new text came first).
    bool _primeiraNaFila = false;
    QTimer* _ticker = nullptr;
    qint64 _inicio = 0;
    int _repinturas = 0;
    int _quadros = 0;
};
