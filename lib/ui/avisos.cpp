/*
 * Draws short notices in an overlay laid over a whole window. Avisos::mostrar looks up the host
 * for the caller's window and hands it the text with the caller's palette; the host replaces the
 * notice showing, starts a timer that deletes the new one, and places it near the bottom centre.
 * An event filter on the window keeps the overlay as large as the window and above its siblings.
 * copiar uses the same path to confirm a copy to the clipboard.
 */
#include "ui/avisos.h"

#include "base/costuras.h"
#include "nucleo/textos.h"
#include "ui/controle.h"
#include "ui/tema.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kMargemDeBaixo = 28;
constexpr int kLarguraMaxima = 460;

// A floating notice: plain text on the surface colour, a rounded border.
class _Aviso : public QLabel {
public:
    _Aviso(const QString& texto, bool erro, const Cores& c, QWidget* pai)
        : QLabel(pai), m_fundo(c.superficie),
          m_borda(erro ? comOpacidade(c.vermelho, 0.5) : c.linha) {
        setTextFormat(Qt::PlainText);
        setText(texto);
        setWordWrap(true);
        setFont(fonteDosControles(13.5));
        setContentsMargins(16, 10, 16, 10);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c.texto);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        {
            // This painter must be gone before QLabel::paintEvent paints the text on the same
            // widget, hence the inner block.
            QPainter p(this);
            pintarCaixa(p, rect(), 12, m_fundo, m_borda);
        }
        QLabel::paintEvent(e);
    }

private:
    QColor m_fundo;
    QColor m_borda;
};
} // namespace

HospedeDeAvisos::HospedeDeAvisos(QWidget* janela) : QWidget(janela) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    janela->installEventFilter(this);
    setGeometry(janela->rect());
    raise();
}

HospedeDeAvisos* HospedeDeAvisos::de(QWidget* contexto) {
    // Climbs from the context's window to the window that holds its parent, until one has a host
    // as a direct child; a null context finds none.
    for (QWidget* janela = contexto ? contexto->window() : nullptr; janela;
         janela = janela->parentWidget() ? janela->parentWidget()->window() : nullptr) {
        if (auto* h = janela->findChild<HospedeDeAvisos*>(QString(), Qt::FindDirectChildrenOnly))
            return h;
    }
    return nullptr;
}

void HospedeDeAvisos::mostrar(const QString& texto, bool erro, const Cores& cores) {
    // At once, not later: two notices are never seen together.
    delete m_aviso;
    delete m_prazo;
    auto* aviso = new _Aviso(texto, erro, cores, this);
    m_aviso = aviso;
    // As a child of the notice, the timer dies with it, so a replaced notice leaves no countdown
    // behind.
    auto* prazo = new QTimer(aviso);
    prazo->setSingleShot(true);
    connect(prazo, &QTimer::timeout, aviso, &QObject::deleteLater);
    m_prazo = prazo;
    prazo->start(erro ? costuras().duracaoDoAvisoDeErro : costuras().duracaoDoAviso);
    posicionar();
    raise();
    aviso->show();
}

std::chrono::milliseconds HospedeDeAvisos::restante() const {
    if (!m_aviso || !m_prazo)
        return std::chrono::milliseconds(0);
    // remainingTime is -1 for a timer that is not running, which counts as no time left.
    return std::chrono::milliseconds(std::max(0, m_prazo->remainingTime()));
}

void HospedeDeAvisos::posicionar() {
    if (auto* janela = parentWidget())
        setGeometry(janela->rect());
    if (!m_aviso)
        return;
    // As wide as its text on one line, up to the limit; then it wraps.
    const QMargins m = m_aviso->contentsMargins();
    // In a window 400 wide the limit is 352; a text 200 wide takes 200 + 32 + 2 = 234 and starts
    // at x = 83.
    const int limite = std::min(kLarguraMaxima, std::max(80, width() - 48));
    const int natural =
        QFontMetrics(m_aviso->font()).horizontalAdvance(m_aviso->text()) + m.left() + m.right() + 2;
    const int largura = std::min(limite, natural);
    const int altura = m_aviso->heightForWidth(largura);
    m_aviso->setGeometry((width() - largura) / 2, height() - kMargemDeBaixo - altura, largura,
                         altura);
}

bool HospedeDeAvisos::eventFilter(QObject* alvo, QEvent* e) {
    if (alvo == parentWidget() && e->type() == QEvent::Resize)
        posicionar();
    // A child added to the window later would otherwise be stacked above the notices.
    if (alvo == parentWidget() && e->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(alvo, e);
}

void Avisos::mostrar(QWidget* contexto, const QString& texto, bool erro) {
    if (auto* hospede = HospedeDeAvisos::de(contexto))
        hospede->mostrar(texto, erro, Tema::de(contexto));
}

QCoro::Task<> copiar(QWidget* contexto, QString texto) {
    // The context may be destroyed during the wait below, so it is checked again afterwards.
    QPointer<QWidget> quem(contexto);
    QGuiApplication::clipboard()->setText(texto);
    // Let the clipboard's owner change go round the loop before telling the person.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (quem)
        Avisos::mostrar(quem, T::x(QStringLiteral("copiado")));
}
