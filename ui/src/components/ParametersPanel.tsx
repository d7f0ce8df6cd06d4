import type { OutputFormat, QualityLevel } from "../types";
import { defaultMaxHeight, defaultMaxWidth, digitsOr, targetKbFromText } from "../logic/inputRules";
import { FolderIcon, ManualModeEmblem, SmartModeEmblem } from "./icons";
import { RuleField } from "./RuleField";

export interface Parameters {
  smartMode: boolean;
  targetKb: number;
  qualityLevel: QualityLevel;
  limitSize: boolean;
  maxWidth: string;
  maxHeight: string;
  outputFormat: OutputFormat;
  outputFolder: string;
  nameSuffix: string;
}

export interface ParameterSetters {
  setSmartMode: (on: boolean) => void;
  setTargetKb: (kb: number) => void;
  setQualityLevel: (level: QualityLevel) => void;
  setLimitSize: (on: boolean) => void;
  setMaxWidth: (text: string) => void;
  setMaxHeight: (text: string) => void;
  setOutputFormat: (format: OutputFormat) => void;
  setNameSuffix: (text: string) => void;
}

interface ParametersPanelProps {
  values: Parameters;
  set: ParameterSetters;
  onPickOutputFolder: () => void;
}

const qualityOptions: [QualityLevel, string][] = [
  ["best", "最佳 (95%)"],
  ["high", "高 (85%)"],
  ["medium", "中 (70%)"],
  ["low", "低 (50%)"],
];

const formatOptions: [OutputFormat, string][] = [
  ["jpg", "JPG"],
  ["png", "PNG"],
  ["origin", "原格式"],
];

const choice = (base: string, active: boolean) => (active ? `${base} active` : base);

export function ParametersPanel({ values, set, onPickOutputFolder }: ParametersPanelProps) {
  return (
    <div className="panel main-panel">
      <h3>压缩参数</h3>

      <div className="section">
        <h4>压缩模式</h4>
        <div className="mode-selector">
          <button type="button" className={choice("mode-btn", values.smartMode)} onClick={() => set.setSmartMode(true)}>
            <span className="mode-icon">
              <SmartModeEmblem />
            </span>
            <span className="mode-text">
              <span className="mode-title">智能压缩</span>
              <span className="mode-desc">压缩到指定大小</span>
            </span>
          </button>
          <button type="button" className={choice("mode-btn", !values.smartMode)} onClick={() => set.setSmartMode(false)}>
            <span className="mode-icon">
              <ManualModeEmblem />
            </span>
            <span className="mode-text">
              <span className="mode-title">手动压缩</span>
              <span className="mode-desc">按质量等级压缩</span>
            </span>
          </button>
        </div>
      </div>

      {values.smartMode ? (
        <div className="section">
          <h4>智能压缩设置</h4>
          <div className="row">
            <div className="label-input-group">
              <label htmlFor="targetKb">目标文件大小：</label>
              <div className="unit-input-container">
                <RuleField
                  id="targetKb"
                  type="number"
                  min={10}
                  max={10000}
                  value={values.targetKb}
                  onText={(text) => set.setTargetKb(targetKbFromText(text))}
                />
                <span className="badge">KB</span>
              </div>
            </div>
          </div>
        </div>
      ) : (
        <div className="section">
          <h4>手动压缩设置</h4>
          <div className="row">
            <div className="label-input-group">
              <label htmlFor="qualityLevel">图片质量：</label>
              <select
                id="qualityLevel"
                value={values.qualityLevel}
                onChange={(e) => set.setQualityLevel(e.target.value as QualityLevel)}
              >
                {qualityOptions.map(([level, label]) => (
                  <option key={level} value={level}>
                    {label}
                  </option>
                ))}
              </select>
            </div>
          </div>
        </div>
      )}

      <div className="section">
        <h4>尺寸限制</h4>
        <div className="checkbox-row">
          <input
            id="limitPixel"
            type="checkbox"
            checked={values.limitSize}
            onChange={(e) => set.setLimitSize(e.target.checked)}
          />
          <label htmlFor="limitPixel">限制最大尺寸</label>
        </div>
        {values.limitSize && (
          <div className="size-limits">
            <div className="row">
              <div className="label-input-group">
                <label htmlFor="maxWidth">最大宽度：</label>
                <RuleField
                  id="maxWidth"
                  type="number"
                  min={10}
                  max={10000}
                  placeholder="如：1920"
                  value={values.maxWidth}
                  onText={(text) => set.setMaxWidth(digitsOr(text, defaultMaxWidth))}
                />
              </div>
              <div className="label-input-group">
                <label htmlFor="maxHeight">最大高度：</label>
                <RuleField
                  id="maxHeight"
                  type="number"
                  min={10}
                  max={10000}
                  placeholder="如：1080"
                  value={values.maxHeight}
                  onText={(text) => set.setMaxHeight(digitsOr(text, defaultMaxHeight))}
                />
              </div>
            </div>
          </div>
        )}
      </div>

      <div className="section">
        <h4>输出格式</h4>
        <div className="format-selector">
          {formatOptions.map(([format, label]) => (
            <button
              key={format}
              type="button"
              className={choice("format-btn", values.outputFormat === format)}
              onClick={() => set.setOutputFormat(format)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>

      <div className="section">
        <h4>输出位置</h4>
        <div className="row">
          <button type="button" className="btn" onClick={onPickOutputFolder}>
            <FolderIcon /> 设置输出文件夹
          </button>
        </div>
        <div className="row">
          <input readOnly value={values.outputFolder || "默认保存到 ~/Orvandel"} />
        </div>
      </div>

      <div className="section">
        <h4>文件名后缀</h4>
        <div className="row">
          <input
            type="text"
            placeholder="例如：_Orvandel"
            value={values.nameSuffix}
            onChange={(e) => set.setNameSuffix(e.target.value)}
          />
        </div>
      </div>
    </div>
  );
}
