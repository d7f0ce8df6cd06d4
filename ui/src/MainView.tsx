import { useEffect, useRef, useState } from "react";
import type { ChangeEvent, MouseEvent as ReactMouseEvent } from "react";
import type {
  Conflict,
  ConflictAnswer,
  ImageItem,
  Notice,
  OutputFormat,
  PreviewSide,
  QualityLevel,
  UserAuthState,
} from "./types";
import { inShell } from "./shell/core";
import { previewSideFor } from "./logic/names";
import { draggedListWidth, rowWidthOf } from "./logic/splitter";
import { addFiles as addFilesTo } from "./intake/addFiles";
import { readDroppedPaths as readDroppedPathsInto } from "./intake/dropPaths";
import { makeDropZoneHandlers } from "./intake/dropZone";
import { appendItems, emptyList, removeItem } from "./intake/list";
import { subscribeNativeDrop } from "./intake/nativeDrop";
import { installWindowDropGuard } from "./intake/windowGuard";
import { Header } from "./components/Header";
import { ListPanel } from "./components/ListPanel";
import { ParametersPanel } from "./components/ParametersPanel";
import { Footer } from "./components/Footer";
import { PreviewDialog } from "./components/PreviewDialog";
import { NoticeDialog } from "./components/NoticeDialog";
import { startCompressionRun } from "./compression/flow";
import { thumbnailBytes } from "./workers/costs";
import { exportResults as runExport, pickOutputFolder as pickFolderInto } from "./export/flow";
import { makeConflictPrompt } from "./export/conflict";
import { ConflictPrompt } from "./export/ConflictPrompt";
import { AccountDialog } from "./account/AccountDialog";
import { handleLogout, handleMailLogin, handleSync, handleWechatLogin } from "./account/flows";
import { persistAccount, restoreAccount } from "./account/storage";

export function MainView() {
  const [images, setImages] = useState<ImageItem[]>([]);
  const [outputFormat, setOutputFormat] = useState<OutputFormat>("jpg");
  const [qualityLevel, setQualityLevel] = useState<QualityLevel>("high");
  const [smartMode, setSmartMode] = useState(true);
  const [targetKb, setTargetKb] = useState(300);
  const [limitSize, setLimitSize] = useState(false);
  const [maxWidth, setMaxWidth] = useState("1920");
  const [maxHeight, setMaxHeight] = useState("1080");
  const [nameSuffix, setNameSuffix] = useState("_Orvandel");
  const [outputFolder, setOutputFolder] = useState("");
  const [lastSavedPath, setLastSavedPath] = useState("");
  const [dragActive, setDragActive] = useState(false);
  const [compressing, setCompressing] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [previewId, setPreviewId] = useState<string | null>(null);
  const [previewSide, setPreviewSide] = useState<PreviewSide>("orig");
  const [notice, setNotice] = useState<Notice | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const [currentUser, setCurrentUser] = useState<UserAuthState | null>(null);
  const [accountOpen, setAccountOpen] = useState(false);
  const [mailInput, setMailInput] = useState("");
  const [passwordInput, setPasswordInput] = useState("");
  const [accountBusy, setAccountBusy] = useState(false);
  const [accountStatus, setAccountStatus] = useState("");
  const [listWidth, setListWidth] = useState(440);

  const fileInputRef = useRef<HTMLInputElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const conflictAnswerRef = useRef<((answer: ConflictAnswer) => void) | null>(null);

  // The account flows read this render's state and write through the setters.
  const accountState = { currentUser, mailInput, passwordInput, accountBusy };
  const accountSetters = { setCurrentUser, setAccountOpen, setPasswordInput, setAccountBusy, setAccountStatus };

  const compressedCount = images.filter((item) => item.outBlob).length;
  const startAllowed = images.length > 0 && !compressing;
  const previewItem = previewId === null ? undefined : images.find((item) => item.id === previewId);

  // Intake: every road builds its items first and appends them in one step.
  const appendToList = (items: ImageItem[]) => setImages(appendItems(items));
  const addFiles = (files: File[]) => addFilesTo(files, appendToList).catch(() => undefined);
  const readDroppedPaths = (paths: string[]) => readDroppedPathsInto(paths, appendToList);
  const openPicker = () => fileInputRef.current?.click();
  const onPickerChange = (e: ChangeEvent<HTMLInputElement>) => {
    const files = e.target.files;
    if (files) void addFiles(Array.from(files));
  };
  const zoneHandlers = makeDropZoneHandlers(setDragActive, (files) => void addFiles(files));

  const openPreview = (item: ImageItem, side: PreviewSide = "orig") => {
    setPreviewId(item.id);
    setPreviewSide(previewSideFor(item, side));
  };
  const closePreview = () => {
    setPreviewId(null);
    setPreviewSide("orig");
  };
  const closeNotice = () => setNotice(null);

  const removeImage = (id: string) => {
    setImages(removeItem(id));
    if (previewId === id) closePreview();
  };
  // The list's rows get handlers that keep their identity from render to render, and call this
  // render's: so a row renders again only when its own item changes.
  const rowHandlers = useRef({ preview: (item: ImageItem) => openPreview(item, "orig"), remove: removeImage });
  rowHandlers.current = { preview: (item: ImageItem) => openPreview(item, "orig"), remove: removeImage };
  const [onRowPreview] = useState(() => (item: ImageItem) => rowHandlers.current.preview(item));
  const [onRowRemove] = useState(() => (id: string) => rowHandlers.current.remove(id));
  const clearImages = () => {
    setImages(emptyList);
    setLastSavedPath("");
  };

  // A run and an export take the settings of the moment they start; the list is written back
  // through a functional update, so intake and removals during a run are kept.
  const startCompression = () =>
    void startCompressionRun({
      images,
      settings: { outputFormat, smartMode, targetKb, qualityLevel, limitSize, maxWidth, maxHeight },
      setCompressing,
      setImages,
      besideBytes: thumbnailBytes(contentRef.current?.querySelectorAll("img") ?? []),
    });
  const { askConflict, answerConflict } = makeConflictPrompt(setConflict, conflictAnswerRef);
  const exportResults = () =>
    void runExport(
      { images, nameSuffix, outputFormat, outputFolder, compressing, exporting },
      { setExporting, setNotice, setLastSavedPath, askConflict },
    );
  const pickOutputFolder = () => void pickFolderInto(setOutputFolder);

  const onSplitterDrag = (e: ReactMouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = listWidth;
    const onMove = (move: MouseEvent) => {
      setListWidth(draggedListWidth(w0, move.clientX - x0, rowWidthOf(contentRef.current)));
    };
    const onUp = () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
  };

  useEffect(() => installWindowDropGuard(), []);
  useEffect(() => restoreAccount(window.localStorage, setCurrentUser), []);
  useEffect(() => persistAccount(window.localStorage, currentUser), [currentUser]);
  useEffect(() => (inShell() ? subscribeNativeDrop(setDragActive, (paths) => void readDroppedPaths(paths)) : undefined), []);

  return (
    <div className="app">
      <Header currentUser={currentUser} onOpenAccount={() => setAccountOpen(true)} />
      <div className="content" ref={contentRef}>
        <ListPanel
          width={listWidth}
          images={images}
          compressedCount={compressedCount}
          dragActive={dragActive}
          fileInputRef={fileInputRef}
          zoneHandlers={zoneHandlers}
          onOpenPicker={openPicker}
          onPickerChange={onPickerChange}
          onClear={clearImages}
          onPreview={onRowPreview}
          onRemove={onRowRemove}
        />
        <div className="resizer" onMouseDown={onSplitterDrag} />
        <ParametersPanel
          values={{ smartMode, targetKb, qualityLevel, limitSize, maxWidth, maxHeight, outputFormat, outputFolder, nameSuffix }}
          set={{
            setSmartMode,
            setTargetKb,
            setQualityLevel,
            setLimitSize,
            setMaxWidth,
            setMaxHeight,
            setOutputFormat,
            setNameSuffix,
          }}
          onPickOutputFolder={pickOutputFolder}
        />
      </div>
      <Footer
        startAllowed={startAllowed}
        compressing={compressing}
        exportAllowed={!exporting && compressedCount > 0}
        exporting={exporting}
        lastSavedPath={lastSavedPath}
        accountStatus={accountStatus}
        onStart={startCompression}
        onExport={exportResults}
      />
      {previewItem && <PreviewDialog item={previewItem} side={previewSide} onSide={setPreviewSide} onClose={closePreview} />}
      {/* Dialogs in the common frame stack in drawing order: account, notice, conflict prompt. */}
      {accountOpen && (
        <AccountDialog
          {...accountState}
          onMailInput={setMailInput}
          onPasswordInput={setPasswordInput}
          onClose={() => setAccountOpen(false)}
          onMailLogin={() => void handleMailLogin(accountState, accountSetters)}
          onWechatLogin={() => void handleWechatLogin(accountState, accountSetters)}
          onSync={() => void handleSync(accountState, accountSetters)}
          onLogout={() => handleLogout(accountSetters)}
        />
      )}
      {notice && <NoticeDialog notice={notice} onClose={closeNotice} />}
      {conflict && <ConflictPrompt conflict={conflict} onAnswer={answerConflict} />}
    </div>
  );
}
