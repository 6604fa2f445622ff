#pragma once

#include "nucleo/estilos.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AvisoPorQuadro;
class Dialogo;
class EscolhaDeEstilo;
class ImagemDaRede;
class QKeyEvent;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVariantAnimation;
class QWheelEvent;
class _AbasDaGaleria;

// Enter presses a focused button of the gallery as Space does, as it does a Botao; true when
// it did.
bool apertarComEnter(QAbstractButton* botao, QKeyEvent* e);

// Where a picture of the gallery stands.
enum class EstadoDaImagem { carregando, pronta, falhou };

// One style of a family, or the cell that leaves the choice to the AI (no style): the
// thumbnail over the name, in a rounded box whose border shows the selection. A checkable
// button that never checks itself: the gallery checks it when the choice names its style.
// It asks for its thumbnail when it is made.
class CelulaDeEstilo : public QAbstractButton {
    Q_OBJECT
public:
    struct Dados {
        QString tipo;
        std::optional<EstiloDeModelo> modelo{}; // none: the auto cell
        bool selecionado = false;
        std::function<void()> aoEscolher{};
        std::function<void()> aoAmpliar{}; // none: no zoom button
    };

    explicit CelulaDeEstilo(Dados dados, QWidget* pai = nullptr);

    // The family's cell width and picture height.
    static int larguraDe(const QString& tipo);
    static int alturaDaImagemDe(const QString& tipo);
    // The cell's height for a family.
    static int alturaDe(const QString& tipo);

    const Dados& dados() const { return m_dados; }
    bool selecionado() const { return isChecked(); }
    void definirSelecionado(bool sim);
    // The thumbnail as decoded, at twice the picture area's width; null until it came.
    const QImage& miniatura() const { return m_miniatura; }
    EstadoDaImagem estadoDaImagem() const { return m_estado; }
    // The picture area, in the cell's coordinates.
    QRect areaDaImagem() const;
    // The round zoom button, or null.
    QAbstractButton* botaoAmpliar() const { return m_ampliar; }

    QSize sizeHint() const override;

signals:
    void imagemMudou();

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void receber(const QByteArray& bytes);

    Dados m_dados;
    QImage m_miniatura;
    EstadoDaImagem m_estado = EstadoDaImagem::carregando;
    QAbstractButton* m_ampliar = nullptr;
    ImagemDaRede* m_imagem = nullptr;
};

// The large reference picture of a style, scaled to fit with rounded corners; while it loads,
// a 160-high area with a small spinner, and when it fails, one with a broken-picture icon.
class ReferenciaDeEstilo : public QWidget {
    Q_OBJECT
public:
    explicit ReferenciaDeEstilo(const QString& endereco, QWidget* pai = nullptr);

    EstadoDaImagem estado() const { return m_estado; }
    const QImage& imagem() const { return m_imagem; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void mudou();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void _fim(EstadoDaImagem estado);

    EstadoDaImagem m_estado = EstadoDaImagem::carregando;
    QImage m_imagem;
    QVariantAnimation* m_giro = nullptr;
};

// The style gallery: the styles of one family in a horizontal strip headed by the auto cell,
// with a tab switch between apps and sites, a dialog with every style in a grid and a large
// preview of one. It owns no choice: it reads and changes `escolha`, and redraws whenever it
// notifies (at most once a frame). With no family to show it is hidden and takes no space.
class GaleriaDeEstilos : public QWidget {
    Q_OBJECT
public:
    GaleriaDeEstilos(EscolhaDeEstilo* escolha, QString ultimoPlano, QStringList pedidos,
                     std::optional<QString> familia, bool valeProximo, QWidget* pai = nullptr);
    ~GaleriaDeEstilos() override;

    // The family shown, none when the gallery shows nothing.
    const std::optional<QString>& tipoMostrado() const { return m_tipo; }
    // The strip, and its cells made so far, in order (the auto cell first).
    QScrollArea* faixa() const { return m_faixa; }
    QList<CelulaDeEstilo*> celulasFeitas() const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    std::optional<QString> _tipo() const;
    void _marcar(const QString& tipo, const std::optional<QString>& id, bool rolar = false);
    void _rolarPara(const QString& tipo, const std::optional<QString>& id);
    void _ampliar(const QString& tipo, const EstiloDeModelo& modelo);
    void _abrirGrade(const QString& tipo);

    void _atualizar();
    void _montarFamilia();
    void _fazerCelulas();
    void _aplicarCores();
    std::optional<QString> _idEscolhido(const QString& tipo) const;
    void _arrastar(QObject* alvo, QEvent* e, bool& consumir);
    bool _rodar(QWheelEvent* e);
    Dialogo* _novoDialogo(QWidget* conteudo, int largura, int altura, int alturaMaxima,
                          QMargins recuo);

    QPointer<EscolhaDeEstilo> m_escolha;
    QString m_ultimoPlano;
    QStringList m_pedidos;
    std::optional<QString> m_familia;
    bool m_valeProximo;

    std::optional<QString> m_tipo;
    AvisoPorQuadro* m_aviso;
    QLabel* m_titulo;
    QAbstractButton* m_todos;
    QWidget* m_linhaDasAbas;
    _AbasDaGaleria* m_abas;
    QWidget* m_nota;
    QScrollArea* m_faixa;
    QWidget* m_conteudo;
    QLabel* m_rodape;
    std::vector<QPointer<CelulaDeEstilo>> m_celulas; // one per item; null until made
    QPropertyAnimation* m_rolagem;
    QList<QPointer<Dialogo>> m_dialogos;
    const void* m_cores = nullptr;
    bool m_semFamilia = false;
    bool m_montada = false;

    // A drag of the strip with the mouse or a finger: where it started, and whether it moved
    // far enough to be a drag rather than a tap.
    std::optional<QPoint> m_inicioDoArrasto;
    int m_valorNoInicio = 0;
    bool m_arrastando = false;
};
