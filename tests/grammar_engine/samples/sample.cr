# A small key-value store with expiry
require "json"

module Store
  VERSION = "0.3.1"

  class Entry
    include JSON::Serializable

    getter value : String
    getter expires_at : Time?

    def initialize(@value : String, ttl : Time::Span? = nil)
      @expires_at = ttl ? Time.utc + ttl : nil
    end

    def expired? : Bool
      if at = @expires_at
        Time.utc > at
      else
        false
      end
    end
  end

  class Memory
    @data = {} of String => Entry

    def []=(key : String, value : String)
      @data[key] = Entry.new(value)
    end

    def fetch(key, default = nil)
      entry = @data[key]?
      return default if entry.nil? || entry.expired?
      entry.value
    end
  end
end

store = Store::Memory.new
store["name"] = "crystal"
puts "#{store.fetch("name")} #{Store::VERSION}"
puts :done, 42_i64, 3.14, 'c', /a+b/
