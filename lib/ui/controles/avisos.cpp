#include "ui/controles/avisos.h"

#include "base/costuras.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/textos.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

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
    // Shown with a notice only (mostrar), whether the window is shown yet or not.
    hide();
}

HospedeDeAvisos* HospedeDeAvisos::de(QWidget* contexto) {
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
    auto* prazo = new QTimer(aviso);
    prazo->setSingleShot(true);
    connect(prazo, &QTimer::timeout, aviso, &QObject::deleteLater);
    m_prazo = prazo;
    prazo->start(erro ? costuras().duracaoDoAvisoDeErro : costuras().duracaoDoAviso);
    // The host is made hidden when its window is already shown (Qt leaves such a child
    // hidden), and it stays hidden between notices so that it never takes part in painting
    // the views below it.
    connect(prazo, &QTimer::timeout, this, &QWidget::hide);
    posicionar();
    raise();
    show();
    aviso->show();
}

std::chrono::milliseconds HospedeDeAvisos::restante() const {
    if (!m_aviso || !m_prazo)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max(0, m_prazo->remainingTime()));
}

void HospedeDeAvisos::posicionar() {
    if (auto* janela = parentWidget())
        setGeometry(janela->rect());
    if (!m_aviso)
        return;
    // As wide as its text on one line, up to the limit; then it wraps.
    const QMargins m = m_aviso->contentsMargins();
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
    if (alvo == parentWidget() && e->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(alvo, e);
}

void Avisos::mostrar(QWidget* contexto, const QString& texto, bool erro) {
    if (auto* hospede = HospedeDeAvisos::de(contexto))
        hospede->mostrar(texto, erro, Tema::de(contexto));
}

namespace {

// Takes the queued notices one by one into the window of the view it belongs to.
class _SeguidorDeAvisos : public QObject {
public:
    explicit _SeguidorDeAvisos(QWidget* raiz) : QObject(raiz), m_raiz(raiz) {
        setObjectName(QStringLiteral("seguidorDeAvisos"));
        raiz->installEventFilter(this);
        connect(&AvisosPendentes::eu(), &AvisosPendentes::mudou, this, &_SeguidorDeAvisos::agendar);
        agendar();
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        if (alvo == m_raiz && e->type() == QEvent::Show)
            agendar();
        return QObject::eventFilter(alvo, e);
    }

private:
    // Later, not at once: a notice's end may be another view's notice replacing it, and that
    // one is then let be.
    void agendar() {
        if (m_agendado)
            return;
        m_agendado = true;
        QTimer::singleShot(0, this, &_SeguidorDeAvisos::proximo);
    }

    void proximo() {
        m_agendado = false;
        HospedeDeAvisos* hospede = HospedeDeAvisos::de(m_raiz);
        if (!hospede || !m_raiz->isVisible() || AvisosPendentes::eu().fila().isEmpty())
            return;
        if (!hospede->avisoAtual()) {
            const AvisoPendente aviso = *AvisosPendentes::eu().tirar();
            hospede->mostrar(T::x(aviso.chave, aviso.valores), aviso.erro, Tema::de(m_raiz));
        }
        // The next one when the notice showing is gone.
        if (QLabel* atual = hospede->avisoAtual(); atual && atual != m_esperando) {
            m_esperando = atual;
            connect(atual, &QObject::destroyed, this, &_SeguidorDeAvisos::agendar);
        }
    }

    QWidget* m_raiz;
    QPointer<QLabel> m_esperando;
    bool m_agendado = false;
};

} // namespace

void seguirAvisosPendentes(QWidget* raiz) {
    // By name: the class has no meta-object of its own to be found by.
    if (raiz &&
        !raiz->findChild<QObject*>(QStringLiteral("seguidorDeAvisos"), Qt::FindDirectChildrenOnly))
        new _SeguidorDeAvisos(raiz);
}

QCoro::Task<> copiar(QWidget* contexto, QString texto) {
    QPointer<QWidget> quem(contexto);
    QGuiApplication::clipboard()->setText(texto);
    // Let the clipboard's owner change go round the loop before telling the person.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (quem)
        Avisos::mostrar(quem, T::x(QStringLiteral("copiado")));
}
